#pragma once
// A writer of synthetic BitLocker volumes for tests: it applies the on-disk format in the
// encrypt direction for the kinds of volume the real sample volumes do not cover, and records
// what a correct decryption of each one must produce.
#include "fve_crypto.h"
#include "synthetic_volume_settings.h"
#include "volume_layout.h"

#include <string>

namespace kb::synth {

struct SyntheticVolume {
    VolumeLayout layout;
    std::uint64_t imageOffset;  // where the volume starts inside the image file
    // The decrypted image a reader must write: the plaintext with the three metadata regions and
    // the relocated-header area zeroed and the volume head restored, exactly expectedSize long.
    std::uint64_t expectedSize;
    Key256 expectedSha256;
};

// Writes the image file (volume at settings.imageOffset) and, when expectedPath is not empty, the
// expected decrypted image. Throws std::invalid_argument for a settings the format cannot hold.
SyntheticVolume WriteSyntheticVolume(const SyntheticVolumeSettings& settings, const std::string& imagePath,
                                     const std::string& expectedPath = {});

}  // namespace kb::synth
