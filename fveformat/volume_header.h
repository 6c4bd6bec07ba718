#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kb::bitlocker {

enum class VolumeForm {
    Windows7,  // EB 58 90 "-FVE-FS-", identifier GUID at 0xA0, metadata offsets at 0xB0
    ToGo,      // EB 58 90 "MSWIN4.1", identifier GUID at 0x1A8, metadata offsets at 0x1B8
    Vista,     // EB 52 90 "-FVE-FS-", first metadata block at the $MFTMirr cluster (0x38)
};

constexpr std::size_t kBootSectorSize = 512;

// What sector 0 of a BitLocker volume says about where the rest is.
struct VolumeHeader {
    VolumeForm form = VolumeForm::Windows7;
    std::uint32_t bytesPerSector = 0;
    // Volume offsets of the three metadata copies; on Vista only the first is known here,
    // the block itself lists the others.
    std::array<std::uint64_t, 3> metadataOffsets{};
    // The volume size the header itself records, 0 where only the metadata has it: Vista's
    // NTFS total sectors (0x28) plus the backup boot sector, To Go's FAT total; times bytes per sector.
    std::uint64_t headerVolumeSize = 0;
};

// Recognises the three header forms: jump, OEM name, 55 AA, a sector size from 512 to 4096 and,
// on the two EB 58 90 forms, the BitLocker identifier GUID. nullopt for anything else.
// Only the first 512 bytes are read.
std::optional<VolumeHeader> ParseVolumeHeader(const std::uint8_t* sector);

}  // namespace kb::bitlocker
