/*
 * Opens a source and reads the BitLocker volume information at a byte offset. The result keeps
 * apart three outcomes: the open failed (and why), it was not a file or device, or no volume was
 * found.
 */
#include "recovery/volume_info_reading.h"

#include "disk/device_volume_reader.h"
#include "platform/file_source.h"
#include "platform/last_error.h"

namespace kb::recovery {

VolumeInfoAt ReadVolumeInfoAt(const std::string& source, std::uint64_t offset, std::uint64_t metadataPosition)
{
    VolumeInfoAt result;
    platform::SourceOpenError error = platform::SourceOpenError::None;
    const std::unique_ptr<platform::FileSource> device = platform::FileSource::Open(source, &error);
    if (!device) {
        result.notFileOrDevice = error == platform::SourceOpenError::NotFileOrDevice;
        result.systemError = platform::LastError();
        return result;
    }
    result.opened = true;
    // The volume reader counts from offset, so the scan's source position is made relative to it.
    // Offset 1048576 with position 1114112 gives 65536. A position at or before offset gives 0.
    const std::uint64_t copyOffset = metadataPosition > offset ? metadataPosition - offset : 0;
    result.info = bitlocker::ReadVolumeInfo(DeviceVolumeReader(*device, offset), copyOffset);
    return result;
}

}  // namespace kb::recovery
