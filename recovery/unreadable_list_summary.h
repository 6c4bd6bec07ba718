#pragma once
#include <cstdint>
#include <string>

namespace kb::recovery {

// What the list of unreadable ranges of a decrypted image says: a run that ends with unreadable
// sectors leaves it at kb::records::UnreadableListPath(output) ("<image>.unreadable.txt" beside an
// image file), one range a line as "<byte offset> <length>" (decimal, within the volume).
struct UnreadableListSummary {
    std::string path;          // the list's file name
    bool read = false;         // the list could be read and every line holds a range
    std::uint64_t sectors = 0; // 512-byte sectors the ranges cover
};

UnreadableListSummary SummariseUnreadableList(const std::string& imagePath);

}  // namespace kb::recovery
