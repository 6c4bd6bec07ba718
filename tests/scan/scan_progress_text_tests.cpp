// Texts of the scan progress display, checked with the figures users see on screen.
#include "scan/scan_progress_text.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr DWORDLONG kBlock = 13107200;  // one 12.5 MiB block: what the count moves by per tick

TEST(ScanProgressText, SizeUnits)
{
    const std::vector<std::pair<DWORDLONG, const char*>> cases = {
        {0, "0.0MB"},           {1048575, "0.9MB"},          {805306368, "768.0MB"},
        {1073741823, "1023.9MB"}, {1073741824, "1.0GB"},      {1503238553, "1.3GB"},
        {1503238554, "1.4GB"},  {5368709120, "5.0GB"},        {3000592982016, "2794.5GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatScanSize(bytes).toStdString(), text) << bytes;
}

TEST(ScanProgressText, RemainingTime)
{
    const std::vector<std::pair<DWORDLONG, const char*>> cases = {
        {0, "0秒"}, {59, "59秒"}, {60, "1分0秒"}, {65, "1分5秒"}, {3600, "1时0秒"}, {3725, "1时2分5秒"}, {90061, "25时1分1秒"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(RemainingTimeText(seconds).toStdString(), text) << seconds;
}

struct TickCase {
    const char* name;
    DWORDLONG processed, total, last;
    const char* sizeText;
    int progress;
    const char* speedText;  // nullptr: the speed label keeps its text
};

TEST(ScanProgressText, Ticks)
{
    const DWORDLONG s = 100 * kBlock;
    const TickCase cases[] = {
        {"768MB of 5GB", 805306368, 5368709120, 805306368, "768.0MB/5.0GB", 1500, nullptr},
        {"one block per tick, 65 s left", s, s + 1300 * kBlock, s - kBlock, "1.2GB/17.0GB", 714, "250MB/S  还剩1分5秒"},
        {"3725 s left", s, s + 74500 * kBlock, s - kBlock, "1.2GB/910.6GB", 13, "250MB/S  还剩1时2分5秒"},
        {"first tick counts from 0", kBlock, 4 * kBlock, 0, "12.5MB/50.0MB", 2500, "250MB/S  还剩0秒"},
        {"last block done", 4 * kBlock, 4 * kBlock, 3 * kBlock, "50.0MB/50.0MB", 10000, "250MB/S  还剩0秒"},
        {"a skip makes a larger step", 10 * kBlock, 20 * kBlock, 2 * kBlock, "125.0MB/250.0MB", 5000, "2000MB/S  还剩0秒"},
        {"count past the total shows the total", 2 * kBlock + 999999999, 4 * kBlock, 2 * kBlock, "50.0MB/50.0MB", 10000,
         "500MB/S  还剩0秒"},
        {"count past the total after the last change", 4 * kBlock + 1, 4 * kBlock, 4 * kBlock + 1, "50.0MB/50.0MB", 10000,
         nullptr},
        {"count saturated at 2^64 - 1", ~DWORDLONG{0}, 4 * kBlock, kBlock, "50.0MB/50.0MB", 10000, "750MB/S  还剩0秒"},
        {"total near 2^64", 1ULL << 63, ~DWORDLONG{0}, 0, "8589934592.0GB/17179869183.9GB", 5000,
         "175921860444160MB/S  还剩0秒"},
        {"empty range", 0, 0, 0, "0.0MB/0.0MB", 0, nullptr},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanTick tick = MakeScanTick(c.processed, c.total, c.last);
        EXPECT_EQ(tick.sizeText.toStdString(), c.sizeText);
        EXPECT_EQ(tick.progress, c.progress);
        EXPECT_EQ(tick.speedChanged, c.speedText != nullptr);
        if (c.speedText != nullptr) {
            EXPECT_EQ(tick.speedText.toStdString(), c.speedText);
        }
    }
}

}  // namespace
