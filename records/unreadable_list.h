#pragma once
#include <optional>
#include <string>
#include <vector>

#include "salvage/salvaging_reader.h"

namespace kb::records {

// The list of the volume's byte ranges that could not be read, and so are zeros in the image, at
// UnreadableListPath(output): one range a line as "<byte offset> <length>" (decimal, within the
// volume), so that the user can tell which files they touch.

// Writes the list whole or not at all; false when it cannot be written.
bool WriteUnreadableList(const std::string& output, const std::vector<salvage::ByteRange>& ranges);

// Removes a list an earlier run left for an output of that name, which a clean image replaces.
void RemoveUnreadableList(const std::string& output);

// The list of the output; nullopt when it cannot be read or a line holds no range. Empty lines
// are passed over.
std::optional<std::vector<salvage::ByteRange>> ReadUnreadableList(const std::string& output);

}  // namespace kb::records
