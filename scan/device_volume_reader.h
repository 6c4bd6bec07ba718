#pragma once
#include "base/kb_types.h"
#include "fveformat/volume_recognition.h"
#include "platform/sector_source.h"

namespace kb {

// Reads a candidate volume through a source: offsets count from the device byte volumeStart. A
// read that fails gives nothing, so recognition counts that block as damaged and tries the next
// copy; the reader must not outlive the source.
bitlocker::VolumeReader DeviceVolumeReader(platform::SectorSource& source, DWORDLONG volumeStart);

}  // namespace kb
