#include "unreadable_list.h"

#include "platform/native_file.h"
#include "unreadable_list_name.h"

#include <fstream>

namespace kb::bitlocker {

bool WriteUnreadableList(const std::string& output, const std::vector<salvage::ByteRange>& ranges)
{
    std::ofstream list(UnreadableListPath(output), std::ios::out | std::ios::trunc);
    for (const salvage::ByteRange& range : ranges)
        list << range.offset << ' ' << range.length << '\n';
    list.close();
    return !list.fail();
}

void RemoveUnreadableList(const std::string& output)
{
    platform::RemoveFile(UnreadableListPath(output).c_str());
}

}  // namespace kb::bitlocker
