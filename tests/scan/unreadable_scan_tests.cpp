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
    std::vector<Found> Scan(const std::vector<FailingSource::Failure>& failures, unsigned* reads = nullptr)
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
        scanner.ScanRange(0, kDiskBytes / kSector);
        m_outcome = scanner.LastOutcome();
        m_readErrorNumber = scanner.ReadErrorNumber();
        m_unread = scanner.UnreadRanges();
        if (reads)
            *reads = failing.Reads();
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
    // Each listed range is a failing sector and the skip after it, ending at the first sector
    // tried again: one step of the rules past the last failing sector at most.
    const std::vector<FailingSource::Failure> failures = {before, inside, dead, after};
    ASSERT_EQ(m_unread.size(), failures.size());
    for (std::size_t k = 0; k < failures.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m_unread[k].offset, failures[k].offset);
        EXPECT_GE(m_unread[k].End(), failures[k].offset + failures[k].length);
        EXPECT_LE(m_unread[k].End(), failures[k].offset + failures[k].length + kb::salvage::ScanRules().maxSkip);
    }
    EXPECT_EQ(m_unread[0], (ByteRange{before.offset, kSector + kb::salvage::ScanRules().firstSkip}));
    EXPECT_EQ(m_unread[1], (ByteRange{inside.offset, kSector + kb::salvage::ScanRules().firstSkip}));
    EXPECT_LE(reads, 200u) << "the dead region is crossed in a bounded number of reads";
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
