#pragma once
#include "native_file.h"

#include <cstdint>

namespace kb::platform {

enum class FileKind { Regular, Folder, BlockDevice, NamedPipe, Other };

// What a file is and which one it is, to tell whether two names or handles reach the same bytes.
struct FileIdentity {
    FileKind kind = FileKind::Other;
    std::uint64_t device = 0;         // the device whose file system holds the file
    std::uint64_t inode = 0;
    std::uint64_t specialDevice = 0;  // the device number a block device stands for, else 0
};

// Identity of the file a path names, following links; false with the last error set when the
// path does not name a reachable file.
bool IdentifyFile(const char* path, FileIdentity* identity);

// Identity of an open file or device; false with the last error set on a bad handle.
bool IdentifyOpenFile(NativeHandle handle, FileIdentity* identity);

}  // namespace kb::platform
