/*
 * Lists a folder with readdir, stats each entry by its full path so that links are followed, then
 * sorts by name. IdentifyFolder stats a path the same way and answers only when it is a folder.
 */
#include "platform/folder_listing.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace kb::platform {

bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries)
{
    entries->clear();
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr)
        return false;
    while (const dirent* item = ::readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry entry;
        entry.name = name;
        struct stat info {};
        // When stat fails (a dangling link, or an entry removed since readdir), the entry keeps
        // Kind::Other with zero size, device and inode, and is still listed.
        if (::stat((path + "/" + name).c_str(), &info) == 0) {
            entry.kind = S_ISREG(info.st_mode)   ? FolderEntry::Kind::File
                         : S_ISDIR(info.st_mode) ? FolderEntry::Kind::Folder
                                                 : FolderEntry::Kind::Other;
            entry.size = static_cast<std::uint64_t>(info.st_size);
            entry.device = static_cast<std::uint64_t>(info.st_dev);
            entry.inode = static_cast<std::uint64_t>(info.st_ino);
        }
        entries->push_back(std::move(entry));
    }
    ::closedir(folder);
    // readdir returns names in no set order. The comparison is by char value, so "b", "a", "C"
    // sort as "C", "a", "b".
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

bool IdentifyFolder(const std::string& path, std::uint64_t* device, std::uint64_t* inode)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    *device = static_cast<std::uint64_t>(info.st_dev);
    *inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

}  // namespace kb::platform
