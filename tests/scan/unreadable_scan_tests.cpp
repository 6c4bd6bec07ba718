// Scans of a failing disk: through a source double whose reads fail in chosen ranges, the scan
// goes on, finds the volumes outside those ranges and lists exactly what it did not read.
#include "failing_source.h"
#include "small_volume_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using kb::salvage::ByteRange;

namespace {

using namespace small_volume_disk;

const char* const kDisk0 = "\\\\.\\PHYSICALDRIVE0";

class UnreadableScanTest : public ::testing::Test
{
protected:
    UnreadableScanTest() { m_folder.CreateDisk(0, kDiskBytes); }

    // Scans the whole disk through a double failing in the given ranges.
    std::vector<Found> Scan(const std::vector<FailingSource::Failure>& failures, unsigned* reads = nullptr,
                            unsigned* failedReads = nullptr, DWORDLONG diskBytes = kDiskBytes)
    {
        CBitLockerPartitionScanner scanner;
        std::vector<Found> found;
        QObject::connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition,
                         [&found](DWORDLONG sector, BYTE, DWORDLONG size) { found.push_back({sector, size}); });
        EXPECT_TRUE(scanner.Open(kDisk0, true));
        auto source = std::make_unique<FailingSource>(m_folder.DiskPath(0));
        FailingSource& failing = *source;
        for (const auto& failure : failures)
            failing.Fail(failure.offset, failure.length, failure.error);
        scanner.ReadThrough(std::move(source));
        scanner.ScanRange(0, diskBytes / kSector);
        m_outcome = scanner.LastOutcome();
        m_readErrorNumber = scanner.ReadErrorNumber();
        m_unread = scanner.UnreadRanges();
        if (reads)
            *reads = failing.Reads();
        if (failedReads)
            *failedReads = failing.FailedReads();
        return found;
    }

    DiskFolder m_folder;
    ScanOutcome m_outcome = ScanOutcome::None;
    int m_readErrorNumber = 0;
    std::vector<ByteRange> m_unread;
};

TEST_F(UnreadableScanTest, FindsTheVolumesOutsideTheBadRangesAndListsTheRangesExactly)
{
    PlaceVolume(m_folder, 1 * kMiB);
    PlaceVolume(m_folder, 40 * kMiB);
    const FailingSource::Failure before{kMiB / 2, 4 * kSector, EIO};
    const FailingSource::Failure inside{3 * kMiB, kSector, EIO};
    const FailingSource::Failure dead{20 * kMiB, 12 * kMiB, EIO};  // a dead region of 24,576 sectors
    const FailingSource::Failure after{50 * kMiB, kSector, EIO};
    unsigned reads = 0;
    const std::vector<Found> found = Scan({before, inside, dead, after}, &reads);

    EXPECT_EQ(found, (std::vector<Found>{{2048, kVolumeBytes}, {81920, kVolumeBytes}}));
    EXPECT_EQ(m_outcome, ScanOutcome::Completed);
    // What the scan jumped over is read back to the failures: each listed range is exactly one
    // that failed.
    std::vector<ByteRange> failed;
    for (const FailingSource::Failure& failure : {before, inside, dead, after})
        failed.push_back({failure.offset, failure.length});
    EXPECT_EQ(m_unread, failed);
    EXPECT_LE(reads, 300u) << "the dead region is crossed in a bounded number of reads";
}

// Eight bad sectors, and a dead region of 131,072 sectors with a volume 3,928 sectors behind its
// end, whose header lies in what the skip-ahead jumps over: each range is listed exactly, the
// volume is found, and the failed reads stay few (each may cost a failing disk seconds).
TEST_F(UnreadableScanTest, ReadsBackWhatTheSkipAheadJumpedOver)
{
    constexpr DWORDLONG kBigDisk = 96 * kMiB;
    m_folder.CreateDisk(0, kBigDisk);
    const FailingSource::Failure eight{100000 * kSector, 8 * kSector, EIO};
    const FailingSource::Failure dead{8 * kMiB, 131072 * kSector, EIO};
    const DWORDLONG behind = dead.offset + dead.length + 3928 * kSector;
    PlaceVolume(m_folder, behind);
    struct Case {
        const char* name;
        FailingSource::Failure failure;
        unsigned maxFailedReads;
    };
    const Case cases[] = {
        {"eight bad sectors", eight, 12},
        {"a dead region with a volume right behind it", dead, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned reads = 0, failedReads = 0;
        const std::vector<Found> found = Scan({c.failure}, &reads, &failedReads, kBigDisk);
        EXPECT_EQ(m_outcome, ScanOutcome::Completed);
        EXPECT_EQ(m_unread, (std::vector<ByteRange>{{c.failure.offset, c.failure.length}}));
        EXPECT_EQ(found, (std::vector<Found>{{behind / kSector, kVolumeBytes}}));
        EXPECT_LE(failedReads, c.maxFailedReads) << reads << " reads in all";
    }
}

TEST_F(UnreadableScanTest, AnUnreadableMetadataBlockDoesNotStopTheScan)
{
    PlaceVolume(m_folder, 1 * kMiB);
    PlaceVolume(m_folder, 8 * kMiB);
    const std::vector<Found> found = Scan({{1 * kMiB + kCopies[0], kSector, EIO}});
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), (Found{8 * kMiB / kSector, kVolumeBytes}));
    EXPECT_EQ(m_outcome, ScanOutcome::Completed);
    ASSERT_EQ(m_unread.size(), 1u);
    EXPECT_EQ(m_unread[0].offset, 1 * kMiB + kCopies[0]);
}

TEST_F(UnreadableScanTest, ADeviceThatIsGoneStillEndsTheScan)
{
    PlaceVolume(m_folder, 40 * kMiB);
    const std::vector<Found> found = Scan({{16 * kMiB, kDiskBytes, ENODEV}});
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(m_outcome, ScanOutcome::ReadFailed);
    // The error of the read that failed, although the read-ahead thread may have made it.
    EXPECT_EQ(m_readErrorNumber, ENODEV);
}

}  // namespace
