#pragma once
#include "native_file.h"

namespace kb::platform {

// Advisory whole-file locks that the system drops when the holder's handle is closed, also
// when the process is killed: a lock that is free marks a file nobody is writing any more.
enum class LockOutcome { Locked, HeldElsewhere, Failed };

// Takes the exclusive lock on an open file without waiting. Failed sets the last error.
LockOutcome TryLockFile(NativeHandle handle);

// Opens an existing regular file read-only only to lock it: links, pipes and devices are
// refused (kInvalidHandle, last error set), and the open never waits.
NativeHandle OpenRegularFileToLock(const char* path);

}  // namespace kb::platform
