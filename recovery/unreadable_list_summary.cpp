/*
 * Works out how much of a decrypted image its unreadable-range list covers. The ranges' byte
 * lengths are summed and rounded up to whole sectors.
 */
#include "recovery/unreadable_list_summary.h"

#include "records/unreadable_list.h"
#include "bitlocker/disk_library.h"
#include "base/kb_types.h"

namespace kb::recovery {

UnreadableListSummary SummariseUnreadableList(const std::string& imagePath)
{
    UnreadableListSummary summary;
    summary.path = kb::records::UnreadableListPath(imagePath);
    const auto ranges = kb::records::ReadUnreadableList(imagePath);
    // A list that cannot be read leaves read false and sectors 0, but path is still set.
    if (!ranges)
        return summary;
    std::uint64_t bytes = 0;
    for (const salvage::ByteRange& range : *ranges)
        bytes += range.length;
    summary.read = true;
    // This rounds up: ranges totalling 1000 bytes give 1 + 1 = 2 sectors.
    summary.sectors = bytes / kSectorSize + (bytes % kSectorSize != 0 ? 1 : 0);
    return summary;
}

}  // namespace kb::recovery
