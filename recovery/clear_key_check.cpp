#include "recovery/clear_key_check.h"

#include "disk/cfileoperate.h"
#include "disk/device_volume_reader.h"
#include "fveformat/clear_key_protector.h"
#include "platform/disk_namespace.h"
#include "platform/file_identity.h"

namespace kb::recovery {

bool HasClearKeyAt(const std::string& source, std::uint64_t offset, std::uint64_t metadataPosition)
{
    // Asked while the user types or picks a source: only a disk or an image file is opened, since
    // opening a named pipe would wait for a writer and freeze the form.
    std::string resolved;
    kb::platform::FileIdentity identity;
    if (!kb::platform::ResolveDevicePath(source.c_str(), &resolved) ||
        !kb::platform::IdentifyFile(resolved.c_str(), &identity) ||
        (identity.kind != kb::platform::FileKind::Regular && identity.kind != kb::platform::FileKind::BlockDevice))
        return false;
    CFileOperate device;
    if (!device.Open(source.c_str(), true))
        return false;
    const std::uint64_t copyOffset = metadataPosition > offset ? metadataPosition - offset : 0;
    return kb::bitlocker::VolumeHasClearKeyProtector(DeviceVolumeReader(device, offset), copyOffset);
}

}  // namespace kb::recovery
