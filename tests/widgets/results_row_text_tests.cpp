// Type and size texts of a results-table row.
#include "widgets/results_row_text.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(ResultsRowText, TypeTextByNibbles)
{
    // Pairs of type byte and expected text. 0x07 with a high nibble of 1 or E stays NTFS while
    // 0xF7 is BitLocker; 0x83 and the extended types 0x05 and 0x0F give RAW.
    const std::vector<std::pair<BYTE, const char*>> cases = {
        {0xF7, "NTFS(Bitlocker)"}, {0xFB, "FAT(Bitlocker)"}, {0x07, "NTFS"}, {0x17, "NTFS"},
        {0x0B, "FAT"},  {0x1B, "FAT"}, {0xE7, "NTFS"}, {0x00, "RAW"},  {0x83, "RAW"},
        // The whole FAT family, and BitLocker To Go volumes in its FAT16 and FAT32-LBA partitions.
        {0x01, "FAT"},  {0x04, "FAT"}, {0x06, "FAT"},  {0x0C, "FAT"},  {0x0E, "FAT"},  {0x1C, "FAT"},
        {0xFC, "FAT(Bitlocker)"},  {0xF6, "FAT(Bitlocker)"},  {0xFE, "FAT(Bitlocker)"},
        {0x05, "RAW"},  {0x0F, "RAW"}, {0xEE, "RAW"},  {0x8E, "RAW"},  {0x81, "RAW"},
    };
    // The type is streamed as int so that a failure shows a number rather than a character.
    for (const auto& [type, text] : cases)
        EXPECT_EQ(PartitionTypeText(type).toStdString(), text) << int(type);
}

TEST(ResultsRowText, SizeTextTruncatesToTheLargestUnitReached)
{
    // Sizes are truncated, never rounded: 1048575 bytes is 1023.999 KB and shows as 1023KB.
    const std::vector<std::pair<DWORDLONG, const char*>> cases = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1KB"},
        {1048575, "1023KB"},
        {1048576, "1MB"},
        {536870912, "512MB"},
        {1073741823, "1023MB"},
        {1073741824, "1GB"},
        {0xFFFFFFFFFFFFFFFFULL, "17179869183GB"},
    };
    // The byte count is streamed on failure to name the case.
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatPartitionSize(bytes).toStdString(), text) << bytes;
}

}  // namespace
