/*
 * Makes, checks and removes scratch folders with plain POSIX calls; MakePrivateFolder tries its
 * places in order and returns the first folder it manages to create.
 */
#include "platform/private_folder.h"

#include <cstdlib>
#include <dirent.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::platform {

std::string MakePrivateFolder(const std::string& prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; otherwise "/tmp" takes its place, so "/tmp"
    // may be tried twice.
    const std::string places[] = {"/run", tmp != nullptr && *tmp == '/' ? tmp : "/tmp", "/tmp"};
    for (const std::string& place : places) {
        // access tests write permission with the real user and group IDs, so a place this process
        // may not write to is skipped without calling mkdtemp.
        if (::access(place.c_str(), W_OK) != 0)
            continue;
        std::string folder = place + "/" + prefix + "XXXXXX";
        if (::mkdtemp(folder.data()) != nullptr)  // mode 0700
            return folder;
    }
    return {};
}

bool RemoveEmptyFolder(const std::string& folder) { return ::rmdir(folder.c_str()) == 0; }

FolderState InspectFolder(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return FolderState::Missing;
    if (!S_ISDIR(st.st_mode))
        return FolderState::NotFolder;
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr)
        return FolderState::NotEmpty;  // cannot be looked into: not known to be empty
    FolderState state = FolderState::Empty;
    // Any entry other than "." and ".." settles the answer, so the scan stops at the first one.
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            state = FolderState::NotEmpty;
            break;
        }
    }
    ::closedir(folder);
    return state;
}

}  // namespace kb::platform
