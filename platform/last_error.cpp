#include "last_error.h"

#include <cerrno>

namespace kb::platform {

namespace {
thread_local std::uint32_t t_lastError = kErrorSuccess;
}

std::uint32_t LastError() { return t_lastError; }

void SetLastError(std::uint32_t code) { t_lastError = code; }

std::uint32_t WindowsErrorFromErrno(int err)
{
    switch (err) {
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

void SetLastErrorFromErrno(int err) { t_lastError = WindowsErrorFromErrno(err); }

}  // namespace kb::platform
