// The block read loop on its own: refusals, the advance it takes from the examiner, and how each
// scan ends, with a scripted examiner over image-file disks.
#include "disk_folder.h"
#include "scan/cdiskblocksscanner.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

// The buffer-allocation test asks for terabytes; under the sanitizers that must give a null
// pointer, as it does in a normal build, instead of a report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr DWORDLONG kMax = ~DWORDLONG{0};
const char* const kDisk0 = "\\\\.\\PHYSICALDRIVE0";

// Records each block handed to OnData and answers with scripted returns (length when the script
// is used up).
class ScriptedScanner : public CDiskBlocksScanner
{
public:
    using CDiskBlocksScanner::CDiskBlocksScanner;

    std::deque<DWORDLONG> answers;
    std::vector<std::pair<DWORDLONG, std::uint32_t>> reads;
    std::function<void()> onData;
    std::function<void()> onStart;
    int starts = 0;
    int stops = 0;
    bool runningAtStop = false;

protected:
    DWORDLONG OnData(DWORDLONG position, const BYTE*, std::uint32_t length) override
    {
        reads.emplace_back(position, length);
        if (onData)
            onData();
        if (answers.empty())
            return length;
        const DWORDLONG answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void OnStart() override
    {
        ++starts;
        if (onStart)
            onStart();
    }
    void OnStop() override
    {
        ++stops;
        runningAtStop = IsRunning();
    }
};

using Reads = std::vector<std::pair<DWORDLONG, std::uint32_t>>;

class DiskBlocksScannerTest : public ::testing::Test
{
protected:
    void SetUp() override { folder.CreateDisk(0, 1 << 20); }

    DiskFolder folder;
};

struct LoopCase {
    const char* name;
    std::uint32_t blockKB;
    std::deque<DWORDLONG> answers;
    DWORDLONG startSector;
    DWORDLONG sectorCount;
    Reads reads;
    DWORDLONG result;
    ScanOutcome outcome;
};

TEST_F(DiskBlocksScannerTest, AdvanceAndEnd)
{
    const LoopCase cases[] = {
        {"a return of 0 still moves past the block", 64, {0, 0}, 0, 256, {{0, 65536}, {65536, 65536}}, 131072,
         ScanOutcome::Completed},
        {"a skip inside a sector resumes at the next sector", 64, {700}, 0, 256, {{0, 65536}, {1024, 65536}, {66560, 64512}},
         131072, ScanOutcome::Completed},
        {"a skip of 2^64 - 1 ends the scan without wrapping", 64, {kMax}, 8, 1024, {{4096, 65536}}, kMax,
         ScanOutcome::Completed},
        {"a skip that would pass 2^64 after others saturates", 64, {65536, kMax - 1000}, 0, 1024,
         {{0, 65536}, {65536, 65536}}, kMax, ScanOutcome::Completed},
        {"a range past the device's end ends with the device", 512, {}, 1024, 4096, {{524288, 524288}}, 524288,
         ScanOutcome::DeviceEnded},
        {"a range starting past the device's end reads nothing", 64, {}, 4096, 10, {}, 0, ScanOutcome::DeviceEnded},
        {"a start beyond 2^63 bytes is past the device's end", 64, {}, 1ULL << 54, 10, {}, 0, ScanOutcome::DeviceEnded},
        {"a start beyond 2^64 bytes is past the device's end", 64, {}, kMax / 2, 10, {}, 0, ScanOutcome::DeviceEnded},
        {"a sector count beyond 2^64 bytes reads to the device's end", 1024, {}, 0, kMax, {{0, 1 << 20}}, 1 << 20,
         ScanOutcome::DeviceEnded},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedScanner scanner(c.blockKB);
        ASSERT_TRUE(scanner.Open(kDisk0, true));
        scanner.answers = c.answers;
        EXPECT_EQ(scanner.ScanBlocks(c.startSector, c.sectorCount), c.result);
        EXPECT_EQ(scanner.reads, c.reads);
        EXPECT_EQ(scanner.LastOutcome(), c.outcome);
        EXPECT_EQ(scanner.ProcessedBytes(), c.result);
        EXPECT_EQ(scanner.starts, 1);
        EXPECT_EQ(scanner.stops, 1);
        EXPECT_TRUE(scanner.runningAtStop) << "the stop hook runs before the running flag is cleared";
        EXPECT_FALSE(scanner.IsRunning());
    }
}

TEST_F(DiskBlocksScannerTest, RefusedCallsChangeNothingAndCallNoHook)
{
    ScriptedScanner closed(64);
    EXPECT_EQ(closed.ScanBlocks(0, 10), 0u);
    EXPECT_EQ(closed.starts + closed.stops, 0);
    EXPECT_EQ(closed.LastOutcome(), ScanOutcome::None);

    ScriptedScanner noBlock(0);
    ASSERT_TRUE(noBlock.Open(kDisk0, true));
    EXPECT_EQ(noBlock.ScanBlocks(0, 10), 0u);
    EXPECT_EQ(noBlock.starts, 0);

    ScriptedScanner scanner(64);
    ASSERT_TRUE(scanner.Open(kDisk0, true));
    ASSERT_EQ(scanner.ScanBlocks(0, 256), 131072u);
    EXPECT_EQ(scanner.ScanBlocks(0, 0), 0u);
    EXPECT_EQ(scanner.starts, 1);
    EXPECT_EQ(scanner.ProcessedBytes(), 131072u) << "a refused call keeps the last scan's counters";
    EXPECT_EQ(scanner.TotalBytes(), 131072u);

    DWORDLONG nested = 1;
    scanner.onStart = [&] { nested = scanner.ScanBlocks(0, 10); };
    ASSERT_EQ(scanner.ScanBlocks(128, 128), 65536u);
    EXPECT_EQ(nested, 0u) << "a call while a scan runs is refused";
    EXPECT_EQ(scanner.starts, 2);
    EXPECT_EQ(scanner.stops, 2);
    EXPECT_EQ(scanner.ProcessedBytes(), 65536u) << "a new scan counts from 0";
    EXPECT_EQ(scanner.TotalBytes(), 65536u);
}

TEST_F(DiskBlocksScannerTest, StopEndsTheScanAfterTheBlockInHand)
{
    ScriptedScanner scanner(64);
    ASSERT_TRUE(scanner.Open(kDisk0, true));
    scanner.onData = [&] {
        if (scanner.reads.size() == 2)
            scanner.Stop();
    };
    EXPECT_EQ(scanner.ScanBlocks(0, 2048), 131072u);
    EXPECT_EQ(scanner.reads.size(), 2u);
    EXPECT_EQ(scanner.LastOutcome(), ScanOutcome::Stopped);
    EXPECT_EQ(scanner.stops, 1);

    // A stop during the last block does not make a whole range look unfinished.
    scanner.reads.clear();
    EXPECT_EQ(scanner.ScanBlocks(0, 256), 131072u);
    EXPECT_EQ(scanner.LastOutcome(), ScanOutcome::Completed);
}

TEST_F(DiskBlocksScannerTest, ReadFailureOnTheFirstBlock)
{
    ScriptedScanner scanner(64);
    ASSERT_TRUE(scanner.Open(folder.Path().c_str(), true));  // a folder opens but cannot be read
    EXPECT_EQ(scanner.ScanBlocks(0, 10), 0u);
    EXPECT_TRUE(scanner.reads.empty());
    EXPECT_EQ(scanner.LastOutcome(), ScanOutcome::ReadFailed);
    EXPECT_EQ(scanner.starts, 1);
    EXPECT_EQ(scanner.stops, 1);
}

TEST_F(DiskBlocksScannerTest, BufferThatCannotBeAllocatedStillEndsTheScan)
{
    ScriptedScanner scanner(0xFFFFFFFFu);  // a 4 TiB block
    ASSERT_TRUE(scanner.Open(kDisk0, true));
    EXPECT_EQ(scanner.ScanBlocks(0, 10), 0u);
    EXPECT_TRUE(scanner.reads.empty());
    EXPECT_EQ(scanner.LastOutcome(), ScanOutcome::BufferUnavailable);
    EXPECT_EQ(scanner.starts, 1);
    EXPECT_EQ(scanner.stops, 1);
    EXPECT_FALSE(scanner.IsRunning());
}

}  // namespace
