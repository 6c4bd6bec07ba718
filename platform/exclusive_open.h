#pragma once
#include "native_file.h"

namespace kb::platform {

// Opens an existing disk, device or image file for reading and writing, with nobody else writing
// it: a block device is opened exclusively (refused while it or one of its partitions is mounted
// or claimed), a regular file is locked exclusively until the handle is closed. Returns
// kInvalidHandle and sets the last error (32, sharing violation, when it is in use).
NativeHandle OpenFileExclusive(const char* path);

}  // namespace kb::platform
