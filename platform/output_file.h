#pragma once
#include "native_file.h"

#include <cstdint>
#include <string>
#include <vector>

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

// Asks the system to start writing [offset, offset + size) of a file down to the device now,
// without waiting, so that a long sequential write keeps the device busy instead of leaving it
// all to the final flush. Best effort: a handle that cannot (a pipe) is left as it is.
void StartWriteBack(NativeHandle handle, std::uint64_t offset, std::uint64_t size);

// Reserves the blocks of a new file of `size` bytes and gives it that size, so that writing it
// later allocates nothing: direct writes that each had to allocate and extend the file would run
// at half the device's speed, and a lack of space shows at once. Returns 0, or the system's error
// number when the space is not there (ENOSPC, EDQUOT, EFBIG); a file system that cannot reserve
// space at all is left to allocate as it writes (0 too).
int ReserveFileSpace(NativeHandle handle, std::uint64_t size);

// The bytes that the file system holding `folder` has free for a new file (what df shows as
// available); false with the last error set when it cannot tell.
bool FreeSpaceIn(const char* folder, std::uint64_t* bytes);

// Pushes a folder's entries down to the device, so that a file renamed in it stays renamed
// after a power loss. Best effort: a failure only leaves the rename less durable.
void FlushFolder(const char* folder);

// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> NamesInFolder(const char* folder);

// The longest file name (in bytes) the folder's file system accepts; 255 when it cannot tell.
std::size_t LongestNameIn(const char* folder);

}  // namespace kb::platform
