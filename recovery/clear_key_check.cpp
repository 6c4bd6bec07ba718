/*
 * Opens the source, puts a volume reader at the offset and asks the metadata parser whether a
 * clear-key protector is there.
 */
#include "recovery/clear_key_check.h"

#include "scan/device_volume_reader.h"
#include "fveformat/clear_key_protector.h"
#include "platform/file_source.h"

namespace kb::recovery {

bool HasClearKeyAt(const std::string& source, std::uint64_t offset, std::uint64_t metadataPosition)
{
    platform::SourceOpenError error;
    const std::unique_ptr<platform::FileSource> device = platform::FileSource::Open(source, &error);
    if (!device)
        return false;
    // Makes the copy's position relative to the volume: offset 1048576 with a copy at 1114112
    // gives 65536, and a position at or before the offset gives 0.
    const std::uint64_t copyOffset = metadataPosition > offset ? metadataPosition - offset : 0;
    return kb::bitlocker::VolumeHasClearKeyProtector(DeviceVolumeReader(*device, offset), copyOffset);
}

}  // namespace kb::recovery
