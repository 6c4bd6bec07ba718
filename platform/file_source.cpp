/*
 * Reads a disk, device or image file by offset. Open resolves disk-namespace names, checks the
 * kind by path, opens the target read-only and checks the kind again on the handle, recording the
 * reason for a failure in SourceOpenError. Borrow wraps a handle it will not close. Both run
 * Measure before ReadAt is used.
 */
#include "file_source.h"

#include "disk_namespace.h"
#include "disk_queries.h"
#include "last_error.h"

#include <cerrno>
#include <limits>

namespace kb::platform {

namespace {

bool IsFileOrDevice(const FileIdentity& identity)
{
    return identity.kind == FileKind::Regular || identity.kind == FileKind::BlockDevice;
}

}  // namespace

bool DeviceIsGone(int errorNumber)
{
    // These errors mean the device or its medium went away, as opposed to an ordinary read
    // failure.
    return errorNumber == ENODEV || errorNumber == ENXIO || errorNumber == ENOMEDIUM;
}

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, SourceOpenError* error)
{
    *error = SourceOpenError::Unreachable;
    std::string resolved;
    FileIdentity named;
    if (!ResolveDevicePath(path.c_str(), &resolved)) {
        SetLastErrorFromErrno(ENOENT);
        return nullptr;
    }
    if (!IdentifyFile(resolved.c_str(), &named))
        return nullptr;
    if (!IsFileOrDevice(named)) {
        *error = SourceOpenError::NotFileOrDevice;
        SetLastErrorFromErrno(EINVAL);
        return nullptr;
    }
    std::unique_ptr<FileSource> source(new FileSource);
    source->m_handle = OpenFile(resolved.c_str(), Access::Read, Disposition::OpenExisting);
    if (source->m_handle == kInvalidHandle || !source->Measure())
        return nullptr;
    // Swapped for something else between the look and the open.
    if (!IsFileOrDevice(source->m_identity)) {
        *error = SourceOpenError::NotFileOrDevice;
        return nullptr;
    }
    *error = SourceOpenError::None;
    return source;
}

std::unique_ptr<FileSource> FileSource::Borrow(NativeHandle handle)
{
    std::unique_ptr<FileSource> source(new FileSource);
    source->m_handle = handle;
    source->m_owned = false;
    // When Measure fails the wrapper is dropped, and because m_owned is false the caller's handle
    // stays open.
    return source->Measure() ? std::move(source) : nullptr;
}

bool FileSource::Measure()
{
    DiskGeometry geometry;
    // Seeking to the end gives the exact size of image files and block devices alike; a borrowed
    // handle's position is its owner's, and is put back.
    std::uint64_t position = 0;
    // QueryDiskGeometry supplies the sector size and also refuses handles that are neither regular
    // files nor block devices.
    if (!IdentifyOpenFile(m_handle, &m_identity) || !QueryDiskGeometry(m_handle, &geometry) ||
        !SeekFile(m_handle, 0, SeekOrigin::Current, &position) || !SeekFile(m_handle, 0, SeekOrigin::End, &m_size) ||
        !SeekFile(m_handle, static_cast<std::int64_t>(position), SeekOrigin::Begin, nullptr))
        return false;
    m_sectorSize = geometry.bytesPerSector;
    return true;
}

FileSource::~FileSource()
{
    if (m_owned)
        CloseFile(m_handle);
}

ReadResult FileSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    ReadResult result;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (result.bytes < count) {
        const std::uint64_t at = offset + result.bytes;
        // A wrapped position, one at or past the measured size, or one beyond the signed 64-bit
        // range ends the read as PastEnd. Reading 4096 bytes at m_size - 1024 returns the 1024
        // bytes that exist, with PastEnd.
        if (at < offset || at >= m_size || at > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            result.status = ReadStatus::PastEnd;
            return result;
        }
        const std::int64_t n = ReadFileAt(m_handle, p + result.bytes, count - result.bytes, at);
        if (n < 0) {
            result.status = ReadStatus::Failed;
            result.errorNumber = errno;
            return result;
        }
        if (n == 0) {
            // Shorter than it said it was: it ended here.
            result.status = ReadStatus::PastEnd;
            return result;
        }
        // After a short read the loop asks again for the remainder.
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

}  // namespace kb::platform
