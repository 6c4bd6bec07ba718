/*
 * Keeps each thread's last error as an errno value and converts between it and the Windows codes
 * the messages show. A Windows code can change on the way through errno and back, because several
 * errno values share one code and unknown values map to a general failure.
 */
#include "last_error.h"

#include <cerrno>

namespace kb::platform {

namespace {
// Thread-local, so one thread never sees another's error; it is 0 until a failing call sets it.
thread_local int t_lastErrorNumber = 0;

// The errno class each Windows code this layer sets stands for.
int ErrnoFromWindowsError(std::uint32_t code)
{
    switch (code) {
    case kErrorSuccess: return 0;
    case kErrorFileNotFound: return ENOENT;
    case kErrorAccessDenied: return EACCES;
    case kErrorWriteProtect: return EROFS;
    case kErrorSharingViolation: return EBUSY;
    case kErrorInvalidParameter: return EINVAL;
    case kErrorDiskFull: return ENOSPC;
    case kErrorIoDevice: return EIO;
    // Unlisted codes become EIO, so SetLastError(kErrorGenFailure) reads back through LastError as
    // kErrorIoDevice.
    default: return EIO;
    }
}
}  // namespace

std::uint32_t LastError() { return WindowsErrorFromErrno(t_lastErrorNumber); }

int LastErrorNumber() { return t_lastErrorNumber; }

void SetLastError(std::uint32_t code) { t_lastErrorNumber = ErrnoFromWindowsError(code); }

std::uint32_t WindowsErrorFromErrno(int err)
{
    switch (err) {
    case 0: return kErrorSuccess;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENOENT:
    case ENXIO:
    case ENODEV: return kErrorFileNotFound;
    case EBUSY: return kErrorSharingViolation;
    case EROFS: return kErrorWriteProtect;
    case ENOSPC: return kErrorDiskFull;
    case EINVAL: return kErrorInvalidParameter;
    case EIO: return kErrorIoDevice;
    default: return kErrorGenFailure;
    }
}

void SetLastErrorFromErrno(int err) { t_lastErrorNumber = err; }

}  // namespace kb::platform
