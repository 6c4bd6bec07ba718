#include "source_device.h"

#include <limits>

namespace kb::bitlocker {

SourceDevice::~SourceDevice()
{
    platform::CloseFile(m_handle);
}

bool SourceDevice::Open(const std::string& path)
{
    platform::CloseFile(m_handle);
    m_handle = platform::OpenFile(path.c_str(), platform::Access::Read, platform::Disposition::OpenExisting);
    if (m_handle == platform::kInvalidHandle)
        return false;
    if (!platform::IdentifyOpenFile(m_handle, &m_identity) || m_identity.kind == platform::FileKind::Folder)
        return false;
    // Seeking to the end gives the size of image files and block devices alike.
    return platform::SeekFile(m_handle, 0, platform::SeekOrigin::End, &m_size);
}

bool SourceDevice::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    if (offset > m_size || count > m_size - offset)
        return false;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int64_t n = platform::ReadFileAt(m_handle, p, count, offset);
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kb::bitlocker
