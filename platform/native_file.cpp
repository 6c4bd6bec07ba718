/*
 * Thin POSIX wrappers named after the Windows file calls. On failure each one records errno as the
 * thread's last error and returns kInvalidHandle, -1 or false. The open, read and write calls
 * retry when a signal interrupts them. OpenFile first maps the path through ResolveDevicePath.
 */
#include "native_file.h"

#include "disk_namespace.h"
#include "last_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace kb::platform {

NativeHandle OpenFile(const char* path, Access access, Disposition disposition)
{
    // A null or empty path fails as not found, without calling open.
    if (path == nullptr || *path == '\0') {
        SetLastErrorFromErrno(ENOENT);
        return kInvalidHandle;
    }
    std::string resolved;
    if (!ResolveDevicePath(path, &resolved)) {
        SetLastErrorFromErrno(ENOENT);
        return kInvalidHandle;
    }

    // Not blocking in the open: a named pipe would wait there for a writer that may never come.
    // Reads and writes block as usual afterwards.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (access) {
    // An O_PATH handle can only be used to query the file, not to read it.
    case Access::QueryOnly: flags |= O_PATH; break;
    case Access::Read: flags |= O_RDONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
    }
    // Only OpenAlways with read or write access creates a missing file, with mode 0666 less the
    // umask.
    if (disposition == Disposition::OpenAlways && access != Access::QueryOnly)
        flags |= O_CREAT;

    int fd;
    do {
        fd = ::open(resolved.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return kInvalidHandle;
    }
    // O_NONBLOCK is cleared once the file is open, so later reads block; an O_PATH handle is left
    // alone. When the flags cannot be changed, the new descriptor is closed and the call fails.
    if (access != Access::QueryOnly && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        SetLastErrorFromErrno(errno);
        ::close(fd);
        return kInvalidHandle;
    }
    return fd;
}

bool CloseFile(NativeHandle handle)
{
    // Closing kInvalidHandle counts as success, so a handle that never opened can be closed
    // without a check.
    if (handle == kInvalidHandle || ::close(handle) == 0)
        return true;
    SetLastErrorFromErrno(errno);
    return false;
}

std::int64_t ReadFile(NativeHandle handle, void* buffer, std::size_t count)
{
    ssize_t n;
    do {
        n = ::read(handle, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastErrorFromErrno(errno);
        return -1;
    }
    // A short count is not an error, and 0 means end of file.
    return n;
}

std::int64_t ReadFileAt(NativeHandle handle, void* buffer, std::size_t count, std::uint64_t offset)
{
    ssize_t n;
    do {
        // pread leaves the handle's file position unchanged.
        n = ::pread(handle, buffer, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastErrorFromErrno(errno);
        return -1;
    }
    return n;
}

std::int64_t WriteFile(NativeHandle handle, const void* buffer, std::size_t count)
{
    ssize_t n;
    do {
        n = ::write(handle, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastErrorFromErrno(errno);
        return -1;
    }
    return n;
}

bool SeekFile(NativeHandle handle, std::int64_t distance, SeekOrigin origin, std::uint64_t* newPosition)
{
    int whence = SEEK_SET;
    if (origin == SeekOrigin::Current)
        whence = SEEK_CUR;
    else if (origin == SeekOrigin::End)
        whence = SEEK_END;
    // The result is the new position from the start of the file: distance -10 from End on a
    // 100-byte file gives 90.
    const off_t pos = ::lseek(handle, static_cast<off_t>(distance), whence);
    if (pos < 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // newPosition may be null when the caller only moves the position.
    if (newPosition != nullptr)
        *newPosition = static_cast<std::uint64_t>(pos);
    return true;
}

bool FlushFile(NativeHandle handle)
{
    if (::fsync(handle) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool RemoveFile(const char* path)
{
    if (::unlink(path) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool ReplaceFile(const char* from, const char* to)
{
    // On POSIX, rename replaces an existing `to` in one step.
    if (std::rename(from, to) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

}  // namespace kb::platform
