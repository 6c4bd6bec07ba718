/*
 * Takes non-blocking exclusive flock locks and opens files only in order to lock them. TryLockFile
 * separates a lock held by someone else, which sets no last error, from a real failure.
 */
#include "file_lock.h"

#include "last_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::platform {

LockOutcome TryLockFile(NativeHandle handle)
{
    int result;
    do {
        result = ::flock(handle, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return LockOutcome::Locked;
    if (errno == EWOULDBLOCK)
        return LockOutcome::HeldElsewhere;
    SetLastErrorFromErrno(errno);
    return LockOutcome::Failed;
}

NativeHandle OpenRegularFileToLock(const char* path)
{
    // O_NOFOLLOW refuses a final symbolic link and O_NONBLOCK keeps a FIFO open from waiting.
    // fstat then rejects anything that is not a regular file.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return kInvalidHandle;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastErrorFromErrno(EINVAL);
        ::close(fd);
        return kInvalidHandle;
    }
    return fd;
}

}  // namespace kb::platform
