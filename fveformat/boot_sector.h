#pragma once
#include <cstdint>

namespace kb::bitlocker {

// A sector size the format allows: a power of two from 512 to 4096.
bool IsValidSectorSize(std::uint32_t bytesPerSector);

// The size of the file system a decrypted boot sector describes: NTFS (total sectors at 0x28,
// plus the backup boot sector after them) or FAT (total sectors at 0x13, else 0x20), times
// bytes per sector. 0 when the 512 bytes are not such a boot sector.
std::uint64_t BootSectorVolumeSize(const std::uint8_t* sector);

// (NTFS total sectors at 0x28 + 1) x bytes per sector of an NTFS-layout sector, whatever its
// OEM name; 0 when the sector size is not allowed or the product passes 2^64.
std::uint64_t NtfsVolumeSize(const std::uint8_t* sector);

// The sector size a decrypted first sector states, 0 when it is no boot sector: 55 AA and a
// jump (EB xx 90 or E9) with the bytes-per-sector field of FAT and NTFS, or exFAT's sector
// shift; or ReFS's own layout. Tells whether a volume was decrypted with the right unit size.
std::uint32_t BootSectorBytesPerSector(const std::uint8_t* sector);

}  // namespace kb::bitlocker
