// Reading past unreadable sectors: what is read, what is listed, and how many reads it costs.
#include "failing_source.h"
#include "salvage/salvaging_reader.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/seeded_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

using namespace kb::salvage;
using kb::synth::ScratchFolder;

namespace {

// Every listed range must start on a multiple of this sector size. ExpectHonest checks that for
// each range.
constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kMiB = 1u << 20;
// The image is 16 MiB. Reads that run past this size show how the reader handles the source's end.
constexpr std::uint64_t kImageSize = 16 * kMiB;

class SalvagingReaderTest : public ::testing::Test
{
protected:
    // The temporary ofstream is destroyed at the end of its statement. That flushes and closes
    // disk.img before any test opens it through a FailingSource. m_bytes keeps the same seeded
    // bytes so read data can be compared with them.
    SalvagingReaderTest() : m_bytes(kImageSize)
    {
        kb::synth::SeededBytes(13).Fill(m_bytes.data(), m_bytes.size());
        std::ofstream(m_folder / "disk.img", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    }
    std::string Image() const { return m_folder / "disk.img"; }

    // Every byte is either read as it is or zero inside exactly one listed range, and the figures add up.
    void ExpectHonest(const SalvagedRead& read, std::uint64_t offset, const std::vector<std::uint8_t>& buffer) const
    {
        // listed adds up the lengths of the unread ranges. next is where the previous range ended,
        // and the bytes from there up to the next range must match the image.
        std::uint64_t listed = 0, next = offset;
        for (const ByteRange& range : read.notRead) {
            // GE lets a range start right at the previous end but never before it. So the list
            // must be sorted and non-overlapping.
            EXPECT_GE(range.offset, next) << "ranges in order, apart";
            EXPECT_EQ(range.offset % kSector, 0u);
            EXPECT_GT(range.length, 0u);
            for (std::uint64_t k = next; k < range.offset; ++k)
                ASSERT_EQ(buffer[k - offset], m_bytes[k]) << "read byte " << k;
            for (std::uint64_t k = range.offset; k < range.End(); ++k)
                ASSERT_EQ(buffer[k - offset], 0) << "unread byte " << k;
            listed += range.length;
            next = range.End();
        }
        // The tail after the last range is only compared up to kImageSize. Bytes beyond the image
        // must lie in a listed range and were already checked as zero. In the "source ends" case,
        // 4 sectors are read and the 8 past the end are listed.
        for (std::uint64_t k = next; k < offset + buffer.size() && k < kImageSize; ++k)
            ASSERT_EQ(buffer[k - offset], m_bytes[k]) << "read byte " << k;
        // Read plus listed bytes must cover the buffer exactly, for example 4 × 512 + 8 × 512 = 12
        // × 512 when the source ends inside the range.
        EXPECT_EQ(read.readBytes + listed, buffer.size());
    }

    ScratchFolder m_folder;
    std::vector<std::uint8_t> m_bytes;
};

// One table row: the rules, the failures to inject, the range to read, the exact unread list
// expected, and an upper bound on reads to the source.
struct Case {
    const char* name;
    SalvageRules rules;
    std::vector<FailingSource::Failure> failures;
    std::uint64_t offset, count;
    std::vector<ByteRange> notRead;
    unsigned maxReads;
};

TEST_F(SalvagingReaderTest, ListsExactlyWhatItCouldNotRead)
{
    // "a scan skips one step" expects the bad sector plus the 64 KiB after it to be listed. In
    // "the source ends inside the range" there are no failures, so errorNumber must stay 0 even
    // though 8 sectors are listed.
    const Case cases[] = {
        {"clean", DecryptionRules(), {}, 0, 8 * kMiB, {}, 1},
        {"one sector, retried once", DecryptionRules(), {{3 * kMiB + 7 * kSector, kSector, EIO}}, 0, 8 * kMiB,
         {{3 * kMiB + 7 * kSector, kSector}}, 40},
        {"three sectors across pieces", DecryptionRules(), {{kMiB - kSector, 3 * kSector, EIO}}, 0, 8 * kMiB,
         {{kMiB - kSector, 3 * kSector}}, 60},
        {"first and last sector", DecryptionRules(), {{0, kSector, EIO}, {8 * kMiB - kSector, kSector, EIO}}, 0,
         8 * kMiB, {{0, kSector}, {8 * kMiB - kSector, kSector}}, 80},
        {"a scan skips one step after a bad sector", ScanRules(), {{kMiB, kSector, EIO}}, 0, 8 * kMiB,
         {{kMiB, kSector + 64 * 1024}}, 40},
        {"the source ends inside the range", DecryptionRules(), {}, kImageSize - 4 * kSector, 12 * kSector,
         {{kImageSize, 8 * kSector}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh source for each case, so Reads() counts only this case's reads.
        FailingSource source(Image());
        for (const auto& failure : c.failures)
            source.Fail(failure.offset, failure.length, failure.error);
        SalvagingReader reader(source, c.rules);
        // The buffer is prefilled with 0xEE, so an unread byte left untouched fails ExpectHonest's
        // check that unread bytes are zeroed.
        std::vector<std::uint8_t> buffer(c.count, 0xEE);
        const SalvagedRead read = reader.Read(c.offset, buffer.data(), buffer.size());
        EXPECT_EQ(read.notRead, c.notRead);
        EXPECT_LE(source.Reads(), c.maxReads);
        EXPECT_EQ(read.errorNumber, c.failures.empty() ? 0 : EIO);
        ExpectHonest(read, c.offset, buffer);
    }
}

TEST_F(SalvagingReaderTest, ALoneBadSectorIsTriedTwiceByADecryptionAndOnceByAScan)
{
    for (const SalvageRules& rules : {DecryptionRules(), ScanRules()}) {
        FailingSource source(Image());
        source.Fail(5 * kSector, kSector);
        SalvagingReader reader(source, rules);
        std::vector<std::uint8_t> sector(kSector);
        reader.Read(5 * kSector, sector.data(), sector.size());
        // Reading a single failing sector costs exactly attemptsPerSector reads: two under
        // DecryptionRules and one under ScanRules, going by the test name.
        EXPECT_EQ(source.Reads(), rules.attemptsPerSector);
    }
}

// A scan crosses a dead region block after block: the skip grows over block boundaries, the
// whole region is listed, and the cost stays at a few reads per doubling.
TEST_F(SalvagingReaderTest, AScanCrossesADeadRegionInFewReads)
{
    // The dead region covers 1 MiB to 13 MiB, which is 24,576 sectors.
    const ByteRange dead{kMiB, 12 * kMiB};
    FailingSource source(Image());
    source.Fail(dead.offset, dead.length);
    SalvagingReader reader(source, ScanRules());
    constexpr std::uint64_t kBlock = kMiB;
    std::vector<ByteRange> notRead;
    // One reader serves every 1 MiB block. Any skip it has grown carries from one Read call into
    // the next.
    for (std::uint64_t offset = 0; offset < kImageSize; offset += kBlock) {
        std::vector<std::uint8_t> buffer(kBlock, 0xEE);
        const SalvagedRead read = reader.Read(offset, buffer.data(), buffer.size());
        ExpectHonest(read, offset, buffer);
        // Ranges from neighbouring blocks that touch are merged, so the dead region can be checked
        // as a single range.
        for (const ByteRange& range : read.notRead) {
            if (!notRead.empty() && notRead.back().End() == range.offset)
                notRead.back().length += range.length;
            else
                notRead.push_back(range);
        }
    }
    ASSERT_EQ(notRead.size(), 1u);
    EXPECT_EQ(notRead[0].offset, dead.offset);
    EXPECT_GE(notRead[0].End(), dead.End());
    EXPECT_LE(notRead[0].End(), dead.End() + ScanRules().maxSkip) << "the last skip overshoots by one step at most";
    EXPECT_LE(source.Reads(), 120u) << "a region of 24,576 sectors";
}

TEST_F(SalvagingReaderTest, ADeviceThatIsGoneEndsTheReadAtOnce)
{
    FailingSource source(Image());
    // The failure starts at 2 MiB and its length runs past the image's end, so everything from 2
    // MiB on fails with ENODEV.
    source.Fail(2 * kMiB, kImageSize, ENODEV);
    SalvagingReader reader(source, ScanRules());
    std::vector<std::uint8_t> buffer(4 * kMiB);
    const SalvagedRead read = reader.Read(0, buffer.data(), buffer.size());
    EXPECT_TRUE(read.deviceGone);
    EXPECT_EQ(read.errorNumber, ENODEV);
    EXPECT_EQ(read.notRead, (std::vector<ByteRange>{{2 * kMiB, 2 * kMiB}}));
    // The read costs one source read in total. The bytes before 2 MiB are delivered, and the
    // remaining 2 MiB are listed without any retry.
    EXPECT_EQ(source.Reads(), 1u);
    ExpectHonest(read, 0, buffer);
}

}  // namespace
