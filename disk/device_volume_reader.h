#pragma once
#include "disk/cfileoperate.h"
#include "fveformat/volume_recognition.h"

namespace kb {

// Reads a candidate volume on an open device: offsets count from the device byte volumeStart.
// Moves the device's position; the reader must not outlive the device.
bitlocker::VolumeReader DeviceVolumeReader(CFileOperate& device, DWORDLONG volumeStart);

}  // namespace kb
