#pragma once
#include <cstdint>

namespace kb::bitlocker {

// The size of the file system a decrypted boot sector describes: NTFS (total sectors at 0x28,
// plus the backup boot sector after them) or FAT (total sectors at 0x13, else 0x20), times
// bytes per sector. 0 when the 512 bytes are not such a boot sector.
std::uint64_t BootSectorVolumeSize(const std::uint8_t* sector);

}  // namespace kb::bitlocker
