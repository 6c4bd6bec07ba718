// The same scan over the same bytes, read from an image file (cached), from a block device
// (direct reads, the next block read while one is examined) and from the block device with direct
// reads unavailable: each finds the same volumes at the same places, and stops where told.
#include "buffered_io_only.h"
#include "loop_device.h"
#include "small_volume_disk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace small_volume_disk;

class UncachedScanTest : public ::testing::Test
{
protected:
    UncachedScanTest()
    {
        m_folder.CreateDisk(0, kDiskBytes);
        // One in the first block; one whose header ends the first 12.5 MiB block and whose metadata
        // lies in the next, so the scan skips the block read ahead; one further on.
        for (DWORDLONG at : {1 * kMiB, 12800 * 1024 - kSector, 40 * kMiB})
            PlaceVolume(m_folder, at);
    }

    // Scans the whole of path; stops the scan after `stopAfter` finds (0: never).
    std::vector<Found> Scan(const std::string& path, std::size_t stopAfter = 0)
    {
        CBitLockerPartitionScanner scanner;
        std::vector<Found> found;
        QObject::connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition,
                         [&](DWORDLONG sector, BYTE, DWORDLONG size) {
                             found.push_back({sector, size});
                             if (found.size() == stopAfter)
                                 scanner.Stop();
                         });
        EXPECT_TRUE(scanner.Open(path.c_str(), true));
        m_consumed = scanner.ScanRange(0, kDiskBytes / kSector);
        m_outcome = scanner.LastOutcome();
        EXPECT_TRUE(scanner.UnreadRanges().empty());
        return found;
    }

    DiskFolder m_folder;
    DWORDLONG m_consumed = 0;
    ScanOutcome m_outcome = ScanOutcome::None;
};

TEST_F(UncachedScanTest, FindsTheSameVolumesThroughEveryReadPath)
{
    const std::vector<Found> expected = {
        {2048, kVolumeBytes}, {25599, kVolumeBytes}, {81920, kVolumeBytes}};
    EXPECT_EQ(Scan(m_folder.DiskPath(0)), expected);
    EXPECT_EQ(m_outcome, ScanOutcome::Completed);

    LoopDevice loop(m_folder.DiskPath(0));
    SKIP_WITHOUT_LOOP_DEVICE(loop);
    EXPECT_EQ(Scan(loop.Path()), expected);
    EXPECT_EQ(m_outcome, ScanOutcome::Completed);
    EXPECT_EQ(m_consumed, kDiskBytes);

    const BufferedIoOnly bufferedOnly;
    EXPECT_EQ(Scan(loop.Path()), expected);
    EXPECT_EQ(m_outcome, ScanOutcome::Completed);
}

TEST_F(UncachedScanTest, AStopInTheMiddleEndsAfterTheBlockInHand)
{
    LoopDevice loop(m_folder.DiskPath(0));
    SKIP_WITHOUT_LOOP_DEVICE(loop);
    EXPECT_EQ(Scan(loop.Path(), 2), (std::vector<Found>{{2048, kVolumeBytes}, {25599, kVolumeBytes}}));
    EXPECT_EQ(m_outcome, ScanOutcome::Stopped);
    EXPECT_EQ(m_consumed, (12800 * 1024 - kSector) + kVolumeBytes) << "resumed behind the second volume, no further";
}

}  // namespace
