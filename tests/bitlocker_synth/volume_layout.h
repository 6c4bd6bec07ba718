#pragma once
#include "synthetic_volume_settings.h"

#include <array>
#include <cstdint>
#include <string>

namespace kb::synth {

// Where each part of a synthetic volume lives, in volume offsets.
struct VolumeLayout {
    VolumeForm form;
    std::uint32_t sectorSize;
    std::uint32_t clusterSize;
    std::uint64_t volumeSize;
    std::uint64_t encryptedSize;
    std::array<std::uint64_t, 3> metadataOffsets;
    std::uint64_t metadataRegionLength;  // reserved and zeroed per copy: 64 KiB, 16 KiB on Vista
    std::uint64_t relocatedOffset;       // where the first sectors are stored (none on Vista)
    std::uint64_t relocatedLength;
    std::uint64_t clearHeadLength;       // Vista keeps its first 8 KiB unencrypted

    bool InMetadataRegion(std::uint64_t offset) const;
    bool InRelocatedArea(std::uint64_t offset) const;
    // Names the part holding offset, for failure messages ("metadata copy 2 +0x40").
    std::string Describe(std::uint64_t offset) const;
};

// Copies at a quarter, half and three quarters of the volume (cluster aligned); the relocated
// header right after copy 1, as on NTFS volumes. Throws when the parts do not fit the volume.
VolumeLayout PlanLayout(const SyntheticVolumeSettings& settings);

}  // namespace kb::synth
