#pragma once
#include <string>
#include <vector>

#include "salvage/salvaging_reader.h"

namespace kb::bitlocker {

// The list of the volume's byte ranges that could not be read, and so are zeros in the image:
// "<image>.unreadable.txt" beside it, one range a line as "<byte offset> <length>" (decimal,
// within the volume), so that the user can tell which files they touch.
std::string UnreadableListPath(const std::string& imagePath);

// Writes the list; false when it cannot be written whole.
bool WriteUnreadableList(const std::string& imagePath, const std::vector<salvage::ByteRange>& ranges);

// Removes a list an earlier run left for an image of that name, which a clean image replaces.
void RemoveUnreadableList(const std::string& imagePath);

}  // namespace kb::bitlocker
