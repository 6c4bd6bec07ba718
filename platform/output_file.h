#pragma once
#include "native_file.h"

#include <string>

namespace kb::platform {

// Opens a block device for writing only when nothing else holds it: O_EXCL on a block device
// fails while it is mounted or otherwise in use. kInvalidHandle with the last error set.
NativeHandle OpenDeviceExclusively(const char* path);

// Opens a named pipe for writing only when a reader is there already (instead of waiting for
// one); the handle then blocks on writes as usual. kInvalidHandle with the last error set.
NativeHandle OpenPipeWithReader(const char* path);

// Creates and opens a new file whose name is pathTemplate with its trailing "XXXXXX" replaced
// so that the name is unique; pathTemplate then holds that name. kInvalidHandle with the last
// error set.
NativeHandle CreateUniqueFile(std::string* pathTemplate);

// Pushes a folder's entries down to the device, so that a file renamed in it stays renamed
// after a power loss. Best effort: a failure only leaves the rename less durable.
void FlushFolder(const char* folder);

}  // namespace kb::platform
