#include "recovery/clear_key_check.h"

#include "disk/cfileoperate.h"
#include "disk/device_volume_reader.h"
#include "fveformat/clear_key_protector.h"

namespace kb::recovery {

bool HasClearKeyAt(const std::string& source, std::uint64_t offset)
{
    CFileOperate device;
    if (!device.Open(source.c_str(), true))
        return false;
    return kb::bitlocker::VolumeHasClearKeyProtector(DeviceVolumeReader(device, offset));
}

}  // namespace kb::recovery
