#pragma once
#include <cstddef>
#include <string>

namespace kb::platform {

// Puts a written and flushed temporary file in the place of finalPath and flushes the folder, so
// that after a power loss the name holds either the old file or the whole new one. False with the
// last error set (the temporary is then left to the caller).
bool CommitTemporary(const std::string& temporaryPath, const std::string& finalPath);

// Writes a small file whole or not at all: "<path>.partial" is written, flushed and committed over
// path. On failure the temporary is gone, an old file of that name is untouched, and the last error
// is that of the call that failed.
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size);

}  // namespace kb::platform
