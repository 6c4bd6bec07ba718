/*
 * Opens a disk or image for writing so that nobody else writes it at the same time. After
 * disk-namespace names are resolved, a block device is opened with O_EXCL and a regular file gets
 * a non-blocking exclusive flock.
 */
#include "exclusive_open.h"

#include "disk_namespace.h"
#include "last_error.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::platform {

namespace {

int OpenRetrying(const char* path, int flags)
{
    int fd;
    do {
        fd = ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

NativeHandle OpenFileExclusive(const char* path)
{
    std::string resolved;
    if (path == nullptr || *path == '\0' || !ResolveDevicePath(path, &resolved)) {
        SetLastErrorFromErrno(ENOENT);
        return kInvalidHandle;
    }
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) {
        SetLastErrorFromErrno(errno);
        return kInvalidHandle;
    }
    const bool block = S_ISBLK(st.st_mode);
    // O_EXCL without O_CREAT asks for exclusive use of a block device. It has no such meaning for
    // a regular file, so the flock below takes its place there.
    const int fd = OpenRetrying(resolved.c_str(), O_RDWR | O_CLOEXEC | (block ? O_EXCL : 0));
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return kInvalidHandle;
    }
    if (!block && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        // A lock held elsewhere is reported as EBUSY.
        SetLastErrorFromErrno(err == EWOULDBLOCK ? EBUSY : err);
        return kInvalidHandle;
    }
    return fd;
}

}  // namespace kb::platform
