#include "disk/device_volume_reader.h"

#include <climits>

namespace kb {

bitlocker::VolumeReader DeviceVolumeReader(CFileOperate& device, DWORDLONG volumeStart)
{
    return [&device, volumeStart](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
        // A position past 2^63 cannot be sought, and must not wrap round to the device's start.
        constexpr DWORDLONG kLastPosition = static_cast<DWORDLONG>(LLONG_MAX);
        if (volumeStart > kLastPosition || offset > kLastPosition - volumeStart || size > INT_MAX)
            return 0;
        const DWORDLONG position = volumeStart + offset;
        if (device.Seek(static_cast<long long>(position), DISK_ORIGIN_BEGIN) != position)
            return 0;
        const int got = device.Read(buffer, static_cast<int>(size));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    };
}

}  // namespace kb
