#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_identity.h"
#include "platform/sector_source.h"
#include "disk_library.h"

namespace kb::bitlocker {

// Identity of the source, to tell whether an output would overwrite it.
using platform::FileIdentity;

// The read-only source of a volume: an image file, a device or \\.\PHYSICALDRIVE<n>.
class SourceDevice
{
public:
    // Opens read-only through the disk namespace. Only a regular file or a block device will
    // do (kResultSourceNotFileOrDevice); kResultSourceUnreadable when it cannot be opened or sized.
    ResultCode Open(const std::string& path);
    // Reads through another source instead (a test's double); its identity stays empty.
    void Use(std::unique_ptr<platform::SectorSource> source);

    std::uint64_t Size() const { return m_sectors ? m_sectors->Size() : 0; }
    const FileIdentity& Identity() const { return m_identity; }
    platform::SectorSource& Sectors() { return *m_sectors; }

    // Reads exactly count bytes at offset; false on an error or when the source ends first.
    // Several threads may read at once.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count);

private:
    std::unique_ptr<platform::SectorSource> m_sectors;
    FileIdentity m_identity;
};

}  // namespace kb::bitlocker
