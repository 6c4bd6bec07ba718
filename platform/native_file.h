#pragma once
#include <cstddef>
#include <cstdint>

namespace kb::platform {

// A file descriptor on this platform.
using NativeHandle = int;
constexpr NativeHandle kInvalidHandle = -1;

enum class Access {
    QueryOnly,  // size and identity queries only; works without read permission
    Read,
    ReadWrite,
};

enum class Disposition {
    OpenExisting,
    OpenAlways,  // create when missing, never truncate
};

enum class SeekOrigin { Begin, Current, End };

// Opens a file, a device or a disk of the disk namespace (\\.\PHYSICALDRIVE<n>).
// Returns kInvalidHandle and sets the last error on failure. Never waits in the open: a named
// pipe without a writer opens at once (and then reads as empty).
NativeHandle OpenFile(const char* path, Access access, Disposition disposition);

// Closes the handle; an invalid handle is ignored. False with the last error set when the
// system reports a failure, which some file systems do for earlier writes only here.
bool CloseFile(NativeHandle handle);

// One read / write call; the count transferred, or -1 with the last error set.
std::int64_t ReadFile(NativeHandle handle, void* buffer, std::size_t count);
std::int64_t WriteFile(NativeHandle handle, const void* buffer, std::size_t count);

// One read call at offset that leaves the position alone, so threads may share the handle;
// the count transferred, or -1 with the last error set.
std::int64_t ReadFileAt(NativeHandle handle, void* buffer, std::size_t count, std::uint64_t offset);

// Moves the position; false with the last error set when the result would be negative.
bool SeekFile(NativeHandle handle, std::int64_t distance, SeekOrigin origin, std::uint64_t* newPosition);

// Pushes written data down to the device.
bool FlushFile(NativeHandle handle);

// Removes a file; false with the last error set (a missing file is a failure too).
bool RemoveFile(const char* path);

// Moves a file over another in one step (same folder); false with the last error set.
bool ReplaceFile(const char* from, const char* to);

}  // namespace kb::platform
