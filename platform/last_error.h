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
// Results carry it as errno (LastErrorNumber); the Windows code (LastError) is what CFileOperate's
// callers and the window's messages show.
std::uint32_t LastError();
int LastErrorNumber();
// Sets the Windows code and the errno class it stands for (0 with kErrorSuccess).
void SetLastError(std::uint32_t code);

// Maps an errno value to the Windows code the messages show (0 to kErrorSuccess).
std::uint32_t WindowsErrorFromErrno(int err);

// Records errno of the failing call as the thread's last error.
void SetLastErrorFromErrno(int err);

}  // namespace kb::platform
