/*
 * Opens the volume source as a file or device, records its identity, and wraps it so that reads
 * bypass the page cache where possible; a test source can replace it, leaving the identity empty.
 */
#include "source_device.h"

#include "platform/file_source.h"
#include "platform/uncached_source.h"

namespace kb::bitlocker {

ResultCode SourceDevice::Open(const std::string& path)
{
    platform::SourceOpenError error = platform::SourceOpenError::None;
    std::unique_ptr<platform::FileSource> source = platform::FileSource::Open(path, &error);
    if (!source)
        return error == platform::SourceOpenError::NotFileOrDevice ? kResultSourceNotFileOrDevice : kResultSourceUnreadable;
    // The identity is taken before the source is moved into the uncached wrapper.
    m_identity = source->Identity();
    // A device's sectors are read once, so past the page cache where the device allows it.
    m_sectors = platform::UncachedSource::Over(std::move(source));
    return kResultDone;
}

void SourceDevice::Use(std::unique_ptr<platform::SectorSource> source)
{
    m_identity = FileIdentity{};
    m_sectors = std::move(source);
}

bool SourceDevice::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    // Also false when no source was opened or set.
    return m_sectors && m_sectors->ReadAt(offset, buffer, count).status == platform::ReadStatus::Complete;
}

}  // namespace kb::bitlocker
