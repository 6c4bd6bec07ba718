#include "recovery/unreadable_list_summary.h"

#include "bitlocker/unreadable_list_name.h"
#include "disk/kb_types.h"

#include <fstream>
#include <sstream>

namespace kb::recovery {

UnreadableListSummary SummariseUnreadableList(const std::string& imagePath)
{
    UnreadableListSummary summary;
    summary.path = bitlocker::UnreadableListPath(imagePath);
    std::ifstream list(summary.path);
    if (!list)
        return summary;
    std::uint64_t bytes = 0;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        if (!(fields >> offset >> length))
            return summary;
        bytes += length;
    }
    summary.read = true;
    summary.sectors = bytes / kSectorSize + (bytes % kSectorSize != 0 ? 1 : 0);
    return summary;
}

}  // namespace kb::recovery
