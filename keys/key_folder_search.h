#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kb::keys {

// What a search through a folder may cost: a key is on a USB stick or in a backup folder, not
// deep in a whole disk's tree.
struct FolderSearchLimits {
    int maxDepth = 6;                          // subfolder levels below the folder given
    std::uint64_t maxFileBytes = 1u << 20;     // larger files are no key files
    std::size_t maxFolders = 10000;            // folders looked into, at most
};

// The candidate key files under a folder: names ending in .BEK or .TXT (any letter case), in
// name order, folder by folder. Links are followed, but a folder already seen (a link loop, or a
// folder reached twice) is not entered again; folders that cannot be read are counted and skipped.
struct FolderSearchResult {
    bool folderReadable = false;  // the folder given could be read
    std::vector<std::string> startupKeyFiles;   // *.BEK
    std::vector<std::string> textFiles;         // *.TXT
    std::size_t unreadableFolders = 0;
    bool limitReached = false;  // a limit stopped the search before it was complete
};

FolderSearchResult SearchKeyFolder(const std::string& folder, const FolderSearchLimits& limits = {});

}  // namespace kb::keys
