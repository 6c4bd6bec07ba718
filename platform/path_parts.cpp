/*
 * Splits a path at its last slash, by string search only, without touching the file system.
 */
#include "path_parts.h"

namespace kb::platform {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a" has its slash at 0, so its folder is "/" rather than empty.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kb::platform
