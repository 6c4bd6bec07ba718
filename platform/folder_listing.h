#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kb::platform {

// One name in a folder, what it leads to after links are followed.
struct FolderEntry {
    enum class Kind { File, Folder, Other };
    std::string name;
    Kind kind = Kind::Other;
    std::uint64_t size = 0;    // bytes, for a file
    std::uint64_t device = 0;  // with inode: which folder or file it is, so a walk knows it was there
    std::uint64_t inode = 0;
};

// The entries of a folder except "." and "..", sorted by name; a name whose target cannot be
// reached (a dangling link) is Other. False when the folder cannot be opened or read.
bool ListFolder(const std::string& path, std::vector<FolderEntry>* entries);

// The identity of the folder a path names (links followed); false when it is none.
bool IdentifyFolder(const std::string& path, std::uint64_t* device, std::uint64_t* inode);

}  // namespace kb::platform
