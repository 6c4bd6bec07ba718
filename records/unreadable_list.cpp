/*
 * Keeps the list of unreadable byte ranges beside an output as decimal "offset length" lines. The
 * list is written in one atomic write, removed by name and parsed back line by line. All three
 * find the file through UnreadableListPath, so the writer and the readers agree on where it is.
 */
#include "records/unreadable_list.h"

#include "platform/atomic_file.h"
#include "platform/native_file.h"
#include "records/unreadable_list_name.h"

#include <fstream>
#include <sstream>

namespace kb::records {

bool WriteUnreadableList(const std::string& output, const std::vector<salvage::ByteRange>& ranges)
{
    std::ostringstream list;
    // An empty range vector still writes a file with no lines, and reading that file back gives an
    // empty vector rather than nullopt.
    for (const salvage::ByteRange& range : ranges)
        list << range.offset << ' ' << range.length << '\n';
    const std::string text = list.str();
    return platform::WriteFileAtomically(UnreadableListPath(output), text.data(), text.size());
}

void RemoveUnreadableList(const std::string& output)
{
    platform::RemoveFile(UnreadableListPath(output).c_str());
}

std::optional<std::vector<salvage::ByteRange>> ReadUnreadableList(const std::string& output)
{
    std::ifstream list(UnreadableListPath(output));
    if (!list)
        return std::nullopt;
    std::vector<salvage::ByteRange> ranges;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        salvage::ByteRange range;
        std::string rest;
        // A line is rejected when its first two fields are not numbers or when anything follows
        // them: "10 5 x" fails on rest, and "10" alone fails the first read.
        if (!(fields >> range.offset >> range.length) || fields >> rest)
            return std::nullopt;
        ranges.push_back(range);
    }
    return ranges;
}

}  // namespace kb::records
