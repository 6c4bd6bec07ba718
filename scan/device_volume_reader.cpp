#include "scan/device_volume_reader.h"

#include "scan/saturating_math.h"

#include <climits>

namespace kb::scan {

kb::bitlocker::VolumeReader DeviceVolumeReader(CFileOperate& device, DWORDLONG volumeStart)
{
    return [&device, volumeStart](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
        // An offset that passes 2^63 cannot be sought, and a saturated one must not read the
        // device's last bytes in its place.
        if (offset > kMaxBytes - volumeStart || volumeStart + offset > static_cast<DWORDLONG>(LLONG_MAX) || size > INT_MAX)
            return 0;
        const DWORDLONG position = volumeStart + offset;
        if (device.Seek(static_cast<long long>(position), DISK_ORIGIN_BEGIN) != position)
            return 0;
        const int got = device.Read(buffer, static_cast<int>(size));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    };
}

}  // namespace kb::scan
