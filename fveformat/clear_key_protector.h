#pragma once
#include "fveformat/fve_block.h"
#include "fveformat/volume_recognition.h"

namespace kb::bitlocker {

// Whether a metadata copy holds a VMK protected by the clear key: BitLocker protection is
// suspended, and the volume opens without any key.
bool HasClearKeyProtector(const FveBlock& copy);

// The same for the volume whose first byte read counts from: taken from the first intact copy its
// header names. False when there is no BitLocker header there or none of its copies checks out.
bool VolumeHasClearKeyProtector(const VolumeReader& read);

}  // namespace kb::bitlocker
