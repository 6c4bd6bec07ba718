/*
 * Writes a file by way of a temporary. WriteFileAtomically fills, flushes and closes
 * "<path>.partial", then CommitTemporary swaps it over the final name and flushes the containing
 * folder, so that the rename itself survives a crash.
 */
#include "atomic_file.h"

#include "last_error.h"
#include "native_file.h"
#include "output_file.h"
#include "path_parts.h"

namespace kb::platform {

bool CommitTemporary(const std::string& temporaryPath, const std::string& finalPath)
{
    if (!ReplaceFile(temporaryPath.c_str(), finalPath.c_str()))
        return false;
    FlushFolder(FolderOf(finalPath).c_str());
    return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size)
{
    const std::string partial = path + ".partial";
    // A leftover from an earlier failed attempt is removed first, so no stale bytes from it stay
    // beyond size.
    RemoveFile(partial.c_str());
    const NativeHandle handle = OpenFile(partial.c_str(), Access::ReadWrite, Disposition::OpenAlways);
    if (handle == kInvalidHandle)
        return false;
    bool written = WriteFile(handle, data, size) == static_cast<std::int64_t>(size) && FlushFile(handle);
    // The handle is closed even after a failed write, and a failed close also counts as failure.
    written = CloseFile(handle) && written;
    written = written && CommitTemporary(partial, path);
    if (!written) {
        // RemoveFile may overwrite the last error, so the failing call's number is saved and
        // restored around it.
        const int error = LastErrorNumber();
        RemoveFile(partial.c_str());
        SetLastErrorFromErrno(error);
    }
    return written;
}

}  // namespace kb::platform
