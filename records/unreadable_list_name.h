#pragma once
#include <string>
#include <system_error>
#include <filesystem>

#include "platform/disk_namespace.h"
#include "platform/file_identity.h"

namespace kb::records {

// Where a run's list of unreadable ranges goes: the library writes it, the window and the command
// line read it back by the same rule. Beside an image file: "<image>.unreadable.txt". A device or a
// named pipe has no folder of its own (and /dev is no place for files), so the list of an image
// written onto one is "<its name>.unreadable.txt" in the current folder: ./sdb.unreadable.txt for
// /dev/sdb (or \\.\PHYSICALDRIVE1 naming it), made absolute.
inline std::string UnreadableListPath(const std::string& output)
{
    std::string resolved;
    platform::FileIdentity identity;
    if (!platform::ResolveDevicePath(output.c_str(), &resolved) || !platform::IdentifyFile(resolved.c_str(), &identity) ||
        (identity.kind != platform::FileKind::BlockDevice && identity.kind != platform::FileKind::NamedPipe))
        return output + ".unreadable.txt";
    const std::string name = std::filesystem::path(resolved).filename().string() + ".unreadable.txt";
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? name : (folder / name).string();
}

}  // namespace kb::records
