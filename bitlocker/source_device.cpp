#include "source_device.h"

#include "platform/disk_namespace.h"

#include <limits>

namespace kb::bitlocker {

SourceDevice::~SourceDevice()
{
    platform::CloseFile(m_handle);
}

namespace {

bool IsFileOrDevice(const FileIdentity& identity)
{
    return identity.kind == platform::FileKind::Regular || identity.kind == platform::FileKind::BlockDevice;
}

}  // namespace

ResultCode SourceDevice::Open(const std::string& path)
{
    platform::CloseFile(m_handle);
    m_handle = platform::kInvalidHandle;
    std::string resolved;
    FileIdentity named;
    if (!platform::ResolveDevicePath(path.c_str(), &resolved) || !platform::IdentifyFile(resolved.c_str(), &named))
        return kResultSourceUnreadable;
    // Judged before the open: opening a named pipe would wait for a writer.
    if (!IsFileOrDevice(named))
        return kResultSourceNotFileOrDevice;
    m_handle = platform::OpenFile(resolved.c_str(), platform::Access::Read, platform::Disposition::OpenExisting);
    if (m_handle == platform::kInvalidHandle || !platform::IdentifyOpenFile(m_handle, &m_identity))
        return kResultSourceUnreadable;
    if (!IsFileOrDevice(m_identity))
        return kResultSourceNotFileOrDevice;
    // Seeking to the end gives the size of image files and block devices alike.
    if (!platform::SeekFile(m_handle, 0, platform::SeekOrigin::End, &m_size))
        return kResultSourceUnreadable;
    return kResultDone;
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
