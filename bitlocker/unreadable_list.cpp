#include "unreadable_list.h"

#include "platform/native_file.h"

#include <fstream>

namespace kb::bitlocker {

std::string UnreadableListPath(const std::string& imagePath)
{
    return imagePath + ".unreadable.txt";
}

bool WriteUnreadableList(const std::string& imagePath, const std::vector<salvage::ByteRange>& ranges)
{
    std::ofstream list(UnreadableListPath(imagePath), std::ios::out | std::ios::trunc);
    for (const salvage::ByteRange& range : ranges)
        list << range.offset << ' ' << range.length << '\n';
    list.close();
    return !list.fail();
}

void RemoveUnreadableList(const std::string& imagePath)
{
    platform::RemoveFile(UnreadableListPath(imagePath).c_str());
}

}  // namespace kb::bitlocker
