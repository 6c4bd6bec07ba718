/*
 * Walks a folder tree depth-first and sorts files by name ending into startup-key and text lists.
 * SearchKeyFolder identifies and lists the root, then one Search fills the result, keeping the
 * (device, inode) pairs already met so that no folder is entered twice. A folder's files are
 * recorded before its subfolders are walked.
 */
#include "keys/key_folder_search.h"

#include "platform/folder_listing.h"

#include <cctype>
#include <set>
#include <utility>

namespace kb::keys {

namespace {

// Only the name's characters are folded, so the suffix must be lower case. A name no longer than
// the suffix, such as ".bek" alone, does not match.
bool EndsWithNoCase(const std::string& name, const char* suffix)
{
    const std::string tail(suffix);
    if (name.size() <= tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

class Search
{
public:
    Search(const FolderSearchLimits& limits, FolderSearchResult* result) : m_limits(limits), m_result(result) {}

    void Walk(const std::string& folder, int depth)
    {
        // m_seen also holds folders found but not yet walked, so queued folders count against the
        // limit.
        if (m_seen.size() >= m_limits.maxFolders) {
            m_result->limitReached = true;
            return;
        }
        std::vector<platform::FolderEntry> entries;
        if (!platform::ListFolder(folder, &entries)) {
            ++m_result->unreadableFolders;
            return;
        }
        std::vector<std::string> subfolders;
        for (const platform::FolderEntry& entry : entries) {
            const std::string path = folder + "/" + entry.name;
            if (entry.kind == platform::FolderEntry::Kind::Folder) {
                // A folder is marked when found, before it is walked, so a later link to the same
                // folder is dropped.
                if (m_seen.insert({entry.device, entry.inode}).second)
                    subfolders.push_back(path);
            } else if (entry.kind == platform::FolderEntry::Kind::File && entry.size <= m_limits.maxFileBytes) {
                if (EndsWithNoCase(entry.name, ".bek"))
                    m_result->startupKeyFiles.push_back(path);
                else if (EndsWithNoCase(entry.name, ".txt"))
                    m_result->textFiles.push_back(path);
            }
        }
        for (const std::string& subfolder : subfolders) {
            // The root is depth 0: with maxDepth 6, folders at depth 6 are listed but nothing
            // below them is entered.
            if (depth >= m_limits.maxDepth) {
                m_result->limitReached = true;
                break;
            }
            Walk(subfolder, depth + 1);
        }
    }

    void MarkSeen(std::uint64_t device, std::uint64_t inode) { m_seen.insert({device, inode}); }

private:
    const FolderSearchLimits& m_limits;
    FolderSearchResult* m_result;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_seen;
};

}  // namespace

FolderSearchResult SearchKeyFolder(const std::string& folder, const FolderSearchLimits& limits)
{
    FolderSearchResult result;
    std::uint64_t device = 0, inode = 0;
    if (!platform::IdentifyFolder(folder, &device, &inode))
        return result;
    std::vector<platform::FolderEntry> probe;
    result.folderReadable = platform::ListFolder(folder, &probe);
    if (!result.folderReadable)
        return result;
    Search search(limits, &result);
    // Marking the root keeps a link back to it from being walked again.
    search.MarkSeen(device, inode);
    search.Walk(folder, 0);
    return result;
}

}  // namespace kb::keys
