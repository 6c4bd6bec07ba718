#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace kb::bitlocker {

enum class VolumeForm {
    Windows7,  // EB 58 90 "-FVE-FS-", metadata offsets at 0xB0
    ToGo,      // EB 58 90 "MSWIN4.1", metadata offsets at 0x1B8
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
    std::uint64_t vistaVolumeSize = 0;  // NTFS total sectors (0x28) x bytes per sector; Vista only
};

// Recognises the three header forms; nullopt for anything else or for nonsense sizes.
std::optional<VolumeHeader> ParseVolumeHeader(const std::uint8_t* sector);

}  // namespace kb::bitlocker
