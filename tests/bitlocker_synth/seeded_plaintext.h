#pragma once
#include "synthetic_volume_settings.h"

namespace kb::synth {

// The default plaintext: noise named by the seed, under a boot sector that records the volume
// size the way a reader finds it on a partially encrypted volume: NTFS total sectors + 1 on
// Windows 7+ forms, FAT total sectors on To Go, NTFS total sectors on Vista.
PlaintextSource SeededPlaintext(const SyntheticVolumeSettings& settings);

}  // namespace kb::synth
