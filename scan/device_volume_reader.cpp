#include "scan/device_volume_reader.h"

namespace kb {

bitlocker::VolumeReader DeviceVolumeReader(platform::SectorSource& source, DWORDLONG volumeStart)
{
    return [&source, volumeStart](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
        // A position past 2^64 must not wrap round to the device's start.
        if (offset > ~DWORDLONG{0} - volumeStart)
            return 0;
        const platform::ReadResult read = source.ReadAt(volumeStart + offset, buffer, size);
        return read.status == platform::ReadStatus::Failed ? 0 : read.bytes;
    };
}

}  // namespace kb
