#pragma once
#include "fveformat/volume_info.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kb::recovery {

// What reading a volume's information from a source found.
struct VolumeInfoAt {
    bool opened = false;           // false: the source could not be opened (systemError says why)
    bool notFileOrDevice = false;  // it was not opened because it is a pipe, socket or folder
    std::uint32_t systemError = 0;
    std::optional<bitlocker::VolumeInfo> info;  // nullopt: no BitLocker volume with intact metadata
};

// The information of the BitLocker volume at a byte offset of a source (a disk name such as
// \\.\PHYSICALDRIVE0, a device or an image file). metadataPosition is the source byte of a
// metadata copy a scan found the volume from (0: none), for a volume whose header is gone. Reads
// the header and the metadata copies only, never waits on a named pipe.
VolumeInfoAt ReadVolumeInfoAt(const std::string& source, std::uint64_t offset, std::uint64_t metadataPosition = 0);

}  // namespace kb::recovery
