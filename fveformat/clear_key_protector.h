#pragma once
#include "fveformat/fve_block.h"
#include "fveformat/volume_recognition.h"

namespace kb::bitlocker {

// Whether a metadata copy holds a VMK protected by the clear key: BitLocker protection is
// suspended, and the volume opens without any key.
bool HasClearKeyProtector(const FveBlock& copy);

// The same for the volume whose first byte read counts from, from the copy ReadVolumeInfo chooses
// (copyOffset: the volume offset a scan found a copy at, 0: none known). False when no copy that
// checks out is found so.
bool VolumeHasClearKeyProtector(const VolumeReader& read, std::uint64_t copyOffset = 0);

}  // namespace kb::bitlocker
