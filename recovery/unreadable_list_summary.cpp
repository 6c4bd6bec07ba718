#include "recovery/unreadable_list_summary.h"

#include "bitlocker/unreadable_list.h"
#include "bitlocker/unreadable_list_name.h"
#include "base/kb_types.h"

namespace kb::recovery {

UnreadableListSummary SummariseUnreadableList(const std::string& imagePath)
{
    UnreadableListSummary summary;
    summary.path = bitlocker::UnreadableListPath(imagePath);
    const auto ranges = bitlocker::ReadUnreadableList(imagePath);
    if (!ranges)
        return summary;
    std::uint64_t bytes = 0;
    for (const salvage::ByteRange& range : *ranges)
        bytes += range.length;
    summary.read = true;
    summary.sectors = bytes / kSectorSize + (bytes % kSectorSize != 0 ? 1 : 0);
    return summary;
}

}  // namespace kb::recovery
