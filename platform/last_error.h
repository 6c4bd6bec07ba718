#pragma once
#include <cstdint>

namespace kb::platform {

// Windows error codes, kept because the messages show them to the user.
enum WindowsError : std::uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorWriteProtect = 19,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorIoDevice = 1117,
};

// The calling thread's last error: set by a failing call of this layer, untouched otherwise.
std::uint32_t LastError();
void SetLastError(std::uint32_t code);

// Maps an errno value to the Windows code the messages show.
std::uint32_t WindowsErrorFromErrno(int err);

// Records errno of the failing call as the thread's last error.
void SetLastErrorFromErrno(int err);

}  // namespace kb::platform
