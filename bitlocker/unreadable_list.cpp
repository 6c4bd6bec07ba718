/*
 * Saves, removes and loads the list of unreadable ranges beside an image, stored as decimal
 * offset-length pairs.
 */
#include "unreadable_list.h"

#include "platform/native_file.h"
#include "platform/output_file.h"
#include "platform/path_parts.h"
#include "unreadable_list_name.h"

#include <fstream>
#include <sstream>

namespace kb::bitlocker {

bool WriteUnreadableList(const std::string& output, const std::vector<salvage::ByteRange>& ranges)
{
    const std::string path = UnreadableListPath(output);
    // The list is written to a .new file first and replaces the old one only once fully written,
    // so a failed write leaves the previous list in place.
    const std::string temporary = path + ".new";
    std::ofstream list(temporary, std::ios::out | std::ios::trunc);
    for (const salvage::ByteRange& range : ranges)
        list << range.offset << ' ' << range.length << '\n';
    list.close();
    // fail() also covers a file that could not be opened, so nothing is replaced then.
    if (list.fail() || !platform::ReplaceFile(temporary.c_str(), path.c_str())) {
        platform::RemoveFile(temporary.c_str());
        return false;
    }
    platform::FlushFolder(platform::FolderOf(path).c_str());
    return true;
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
        // A line must hold exactly two numbers; a missing, unparsable or extra field makes the
        // whole list unreadable rather than partly read.
        if (!(fields >> range.offset >> range.length) || fields >> rest)
            return std::nullopt;
        ranges.push_back(range);
    }
    return ranges;
}

}  // namespace kb::bitlocker
