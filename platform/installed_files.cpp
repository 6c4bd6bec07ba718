/*
 * Builds paths to the program's own files from fixed candidate lists. It returns the first
 * candidate that is a regular file, or the last candidate when none is.
 */
#include "installed_files.h"

#include "build_info.h"
#include "dynamic_library.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace kb::platform {

namespace {

namespace fs = std::filesystem;

// The first candidate that is a file, else the last one.
std::string FirstExisting(std::initializer_list<fs::path> candidates)
{
    fs::path found;
    for (const fs::path& candidate : candidates) {
        // Normalized before the test, so the returned path has no "." or ".." parts:
        // "bin/../lib/x" becomes "lib/x".
        found = candidate.lexically_normal();
        std::error_code error;
        // With the error_code overload, an unreachable candidate counts as missing instead of
        // throwing.
        if (fs::is_regular_file(found, error))
            break;
    }
    return found.string();
}

}  // namespace

std::string DecryptLibraryPath(const std::string& programFolder)
{
    const fs::path program(programFolder);
    return FirstExisting({program / kDecryptLibraryName, program / KB_LIBRARY_FROM_PROGRAM / kDecryptLibraryName});
}

std::string HelpFilePath(const std::string& programFolder, const std::string& currentFolder,
                         const std::string& name)
{
    const fs::path program(programFolder);
    return FirstExisting({fs::path(currentFolder) / name, program / name, program / KB_DATA_FROM_PROGRAM / name});
}

}  // namespace kb::platform
