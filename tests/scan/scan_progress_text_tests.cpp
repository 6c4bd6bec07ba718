// Texts of the scan progress display, checked with the figures users see on screen.
#include "scan/scan_progress_text.h"

#include <gtest/gtest.h>

#include <cstdint>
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

constexpr DWORDLONG kMiB = 1ULL << 20;

struct Sample {
    std::uint64_t ms;
    DWORDLONG bytes;
};

struct TickCase {
    const char* name;
    std::vector<Sample> samples;  // what the display saw, oldest first; the last is this tick
    DWORDLONG total;
    const char* sizeText;
    int progress;
    const char* speedText;
};

// The speed is measured over the last seconds, not over one tick's step, so a burst or a stall
// of one tick does not make the display jump (250 MB/s at 2 % of a 30 s scan).
TEST(ScanProgressText, Ticks)
{
    const TickCase cases[] = {
        {"nothing seen yet", {{0, 0}}, 5120 * kMiB, "0.0MB/5.0GB", 0, "—"},
        {"under a second seen says nothing yet", {{0, 0}, {50, 12 * kMiB}, {500, 100 * kMiB}}, 5120 * kMiB,
         "100.0MB/5.0GB", 195, "—"},
        {"steady 250 MiB/s, 65 s left", {{0, 0}, {1000, 250 * kMiB}, {2000, 500 * kMiB}}, 500 * kMiB + 65 * 250 * kMiB,
         "500.0MB/16.3GB", 298, "250MB/S  还剩1分5秒"},
        {"3725 s left", {{0, 0}, {2000, 500 * kMiB}}, 500 * kMiB + 3725 * 250 * kMiB, "500.0MB/909.9GB", 5,
         "250MB/S  还剩1时2分5秒"},
        {"a burst in one tick is averaged in", {{0, 0}, {1000, 100 * kMiB}, {2000, 200 * kMiB}, {2050, 450 * kMiB}},
         1000 * kMiB, "450.0MB/1000.0MB", 4500, "219MB/S  还剩3秒"},
        {"slow progress falls out of the window",
         {{0, 0}, {1000, 10 * kMiB}, {5000, 50 * kMiB}, {6000, 250 * kMiB}, {9000, 850 * kMiB}}, 1250 * kMiB,
         "850.0MB/1.2GB", 6800, "200MB/S  还剩2秒"},
        {"a stall gives no time left", {{0, 0}, {1000, 100 * kMiB}, {5000, 100 * kMiB}, {6000, 100 * kMiB}},
         1000 * kMiB, "100.0MB/1000.0MB", 1000, "0MB/S  还剩—"},
        {"a count that goes back starts again", {{0, 0}, {2000, 500 * kMiB}, {3000, 100 * kMiB}}, 1000 * kMiB,
         "100.0MB/1000.0MB", 1000, "—"},
        {"count past the total shows the total", {{0, 0}, {2000, 60 * kMiB}}, 50 * kMiB, "50.0MB/50.0MB", 10000,
         "30MB/S  还剩0秒"},
        {"total near 2^64", {{0, 0}, {1000, 1ULL << 63}}, ~DWORDLONG{0}, "8589934592.0GB/17179869183.9GB", 5000,
         "8796093022208MB/S  还剩1秒"},
        {"empty range", {{0, 0}}, 0, "0.0MB/0.0MB", 0, "—"},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        ThroughputWindow recent;
        for (const Sample& sample : c.samples)
            recent.Add(sample.ms, sample.bytes);
        const ScanTick tick = MakeScanTick(c.samples.back().bytes, c.total, recent);
        EXPECT_EQ(tick.sizeText.toStdString(), c.sizeText);
        EXPECT_EQ(tick.progress, c.progress);
        EXPECT_EQ(tick.speedText.toStdString(), c.speedText);
    }
}

}  // namespace
