// The MBR/EBR walk over image disks built byte by byte: one table of layouts with the records and
// result each must give.
#include "disk_folder.h"
#include "failing_source.h"
#include "partition/cpartition.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Sector size used for every byte offset below and passed to the walk.
constexpr std::uint64_t kSector = 512;
// Disk 0 of the DiskFolder under its Windows device name, as CPartition::Open is given it.
const char* const kDisk0 = "\\\\.\\PHYSICALDRIVE0";

// What a test checks of a record; the stored CHS and boot bytes are checked once, separately.
struct Expected {
    BYTE type;
    std::uint32_t firstSector;
    std::uint32_t sectorCount;
    // Byte offset of the table sector the entry came from: 0 for the MBR, or the EBR's offset for
    // a logical entry.
    std::uint64_t tableOffset;
    // Only these four fields are compared, so differing CHS and boot bytes do not fail a case.
    bool operator==(const Expected& o) const
    {
        return type == o.type && firstSector == o.firstSector && sectorCount == o.sectorCount &&
               tableOffset == o.tableOffset;
    }
};

// Printing lets EXPECT_EQ on whole vectors show which record differs, with the type in hex.
std::ostream& operator<<(std::ostream& os, const Expected& e)
{
    return os << "{type 0x" << std::hex << int(e.type) << std::dec << ", first " << e.firstSector << ", count "
              << e.sectorCount << ", table offset " << e.tableOffset << "}";
}

// Writes partition entry index (0-based) of a table sector.
void PutEntry(std::vector<std::uint8_t>& sector, int index, BYTE type, std::uint32_t first, std::uint32_t count)
{
    // Entries start at 0x1BE and are 16 bytes each. Byte 4 is the type, and bytes 8 and 12 are the
    // little-endian first LBA and count.
    const std::size_t at = 0x1BE + 16 * static_cast<std::size_t>(index);
    sector[at + 4] = type;
    PutLe32(sector, at + 8, first);
    PutLe32(sector, at + 12, count);
}

// An EBR: a logical partition and, unless linkType is 0, a link.
std::vector<std::uint8_t> Ebr(std::uint32_t logicalFirst, std::uint32_t logicalCount, BYTE linkType,
                              std::uint32_t linkFirst)
{
    std::vector<std::uint8_t> s = SignedSector();
    // The logical entry is stored as given, relative to its EBR, and the records expect those raw
    // values back.
    PutEntry(s, 0, 0x07, logicalFirst, logicalCount);
    if (linkType != 0)
        PutEntry(s, 1, linkType, linkFirst, 100);
    return s;
}

// A reported break: MBR entry of the chain, byte offset and reason.
struct ExpectedBreak {
    // Index of the MBR entry whose chain broke, and the byte offset of the sector at which it
    // broke.
    int mbrEntry;
    std::uint64_t offset;
    kb::mbr::BreakReason reason;
    bool operator==(const ExpectedBreak& o) const
    {
        return mbrEntry == o.mbrEntry && offset == o.offset && reason == o.reason;
    }
};

std::ostream& operator<<(std::ostream& os, const ExpectedBreak& b)
{
    return os << "{entry " << b.mbrEntry << ", offset " << b.offset << ", reason " << int(b.reason) << "}";
}

// result is the expected return of GetPartitionTable, and records lists every entry in order.
// breaks defaults to empty so that cases without a break can leave it out.
struct WalkerCase {
    std::string name;
    std::uint64_t diskBytes;
    std::function<void(DiskFolder&)> write;
    int result;
    std::vector<Expected> records;
    std::vector<ExpectedBreak> breaks = {};
};

std::ostream& operator<<(std::ostream& os, const WalkerCase& c) { return os << c.name; }

// The 0x0F chain at LBA 2048: a logical partition at 63 (1000 sectors) and a link of 5000, then a
// second EBR at 7048 ending the chain.
WalkerCase ChainCase(BYTE extendedType)
{
    // The link's 5000 counts from the extended partition's start, 2048, which puts the second EBR
    // at 7048. Link entries are followed but not listed: only the extended entry and the two
    // logicals appear. The layout is run with 0x05, 0x0F and 0x85 so that each type is followed.
    return {"ExtendedType" + std::to_string(extendedType), 8 << 20,
            [extendedType](DiskFolder& d) {
                std::vector<std::uint8_t> mbr = SignedSector();
                PutEntry(mbr, 0, extendedType, 2048, 10000);
                d.WriteAt(0, 0, mbr);
                d.WriteAt(0, 2048 * kSector, Ebr(63, 1000, 0x05, 5000));
                d.WriteAt(0, 7048 * kSector, Ebr(63, 2000, 0, 0));
            },
            1,
            {{extendedType, 2048, 10000, 0}, {0x07, 63, 1000, 2048 * kSector}, {0x07, 63, 2000, 7048 * kSector}}};
}

// A chain of n EBRs, each two sectors behind the previous one, each holding a one-sector partition.
WalkerCase LongChainCase(std::uint32_t n)
{
    // The disk holds 2048 sectors before the chain, 2n sectors for it and 64 spare.
    WalkerCase c{"ChainOf" + std::to_string(n) + "Links", (2048 + 2ULL * n + 64) * kSector,
                 [n](DiskFolder& d) {
                     std::vector<std::uint8_t> mbr = SignedSector();
                     PutEntry(mbr, 0, 0x0F, 2048, 2 * n);
                     d.WriteAt(0, 0, mbr);
                     std::vector<std::uint8_t> chain;
                     for (std::uint32_t i = 0; i < n; ++i) {
                         // Each link counts from the extended start at 2048, so EBR i links to
                         // 2048 + 2(i + 1). The last EBR has no link and ends the chain.
                         const std::vector<std::uint8_t> ebr = Ebr(1, 1, i + 1 < n ? 0x05 : 0, 2 * (i + 1));
                         chain.insert(chain.end(), ebr.begin(), ebr.end());
                         // The zero sector after each EBR gives the two-sector spacing.
                         chain.insert(chain.end(), kSector, 0);
                     }
                     d.WriteAt(0, 2048 * kSector, chain);
                 },
                 1,
                 {{0x0F, 2048, 2 * n, 0}}};
    // All n logical records are expected, so with n = 3000 any limit on chain length has to be
    // above 3000.
    for (std::uint32_t i = 0; i < n; ++i)
        c.records.push_back({0x07, 1, 1, (2048 + 2ULL * i) * kSector});
    return c;
}

std::vector<WalkerCase> WalkerCases()
{
    // result is 1 for the well-formed layouts and for those with no usable MBR. It is 0 or -1
    // where a chain broke, as each case lists.
    std::vector<WalkerCase> cases = {
        {"NoSignature", 1 << 20,
         [](DiskFolder& d) {
             // Zero-filled, so bytes 510 and 511 lack the 55 AA marker. The entry is then not
             // listed, and the result is still 1.
             std::vector<std::uint8_t> mbr(512, 0);
             PutEntry(mbr, 0, 0x07, 2048, 100);
             d.WriteAt(0, 0, mbr);
         },
         1, {}},
        {"DiskShorterThanOneSector", 300, [](DiskFolder&) {}, 1, {}},
        {"PrimaryEntriesOneAndThree", 1 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 0, 0x07, 2048, 204800);
             // Entry 2 holds the largest values and is listed as written, while the empty entry 1
             // is skipped.
             PutEntry(mbr, 2, 0x0C, 0xFFFFFFFF, 0xFFFFFFFF);
             d.WriteAt(0, 0, mbr);
         },
         1, {{0x07, 2048, 204800, 0}, {0x0C, 0xFFFFFFFF, 0xFFFFFFFF, 0}}},
        ChainCase(0x05),
        ChainCase(0x0F),
        ChainCase(0x85),
        {"LinkToItselfIsReportedAndLaterPrimariesStillRead", 4 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 0, 0x0F, 2048, 4000);
             PutEntry(mbr, 1, 0x07, 8000, 100);
             d.WriteAt(0, 0, mbr);
             // A link of 0 points back at the EBR itself. The break is at the EBR's own offset,
             // and MBR entry 1 is still listed after the chain.
             d.WriteAt(0, 2048 * kSector, Ebr(63, 1000, 0x05, 0));
         },
         -1, {{0x0F, 2048, 4000, 0}, {0x07, 63, 1000, 2048 * kSector}, {0x07, 8000, 100, 0}},
         {{0, 2048 * kSector, kb::mbr::BreakReason::LinkNotForward}}},
        {"LinkBackwardsGivesMinusOne", 8 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 0, 0x05, 2048, 8000);
             d.WriteAt(0, 0, mbr);
             d.WriteAt(0, 2048 * kSector, Ebr(63, 10, 0x05, 4000));
             // This link, counted from 2048, leads to 2058, which is behind the EBR at 6048. The
             // break records 2058's offset, the target, and both EBRs' logical entries stay
             // listed.
             d.WriteAt(0, 6048 * kSector, Ebr(63, 20, 0x05, 10));
         },
         -1, {{0x05, 2048, 8000, 0}, {0x07, 63, 10, 2048 * kSector}, {0x07, 63, 20, 6048 * kSector}},
         {{0, 2058 * kSector, kb::mbr::BreakReason::LinkNotForward}}},
        {"AllZeroFirstEbrIsABrokenChain", 4 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 0, 0x0F, 2048, 4000);
             PutEntry(mbr, 1, 0x07, 8000, 100);
             d.WriteAt(0, 0, mbr);
             // Signed but with an empty first entry. The extended record is kept, no logical is
             // listed, and the walk returns 0.
             d.WriteAt(0, 2048 * kSector, SignedSector());
         },
         0, {{0x0F, 2048, 4000, 0}, {0x07, 8000, 100, 0}},
         {{0, 2048 * kSector, kb::mbr::BreakReason::EmptyFirstEntry}}},
        {"EbrWithoutSignatureIsABrokenChain", 4 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 0, 0x0F, 2048, 4000);
             d.WriteAt(0, 0, mbr);
             std::vector<std::uint8_t> ebr = Ebr(63, 10, 0, 0);
             // Clearing byte 511 removes the AA of the marker.
             ebr[511] = 0;
             d.WriteAt(0, 2048 * kSector, ebr);
         },
         0, {{0x0F, 2048, 4000, 0}}, {{0, 2048 * kSector, kb::mbr::BreakReason::NoSignature}}},
        {"LinkPastTheEndOfTheImage", 2 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 0, 0x0F, 2048, 4000);
             d.WriteAt(0, 0, mbr);
             // 2048 + 0xFFFFFF00 is computed in 64 bits, so the expected break offset does not
             // wrap.
             d.WriteAt(0, 2048 * kSector, Ebr(63, 10, 0x0F, 0xFFFFFF00));
         },
         0, {{0x0F, 2048, 4000, 0}, {0x07, 63, 10, 2048 * kSector}},
         {{0, (2048ULL + 0xFFFFFF00) * kSector, kb::mbr::BreakReason::PastDiskEnd}}},
        {"ExtendedPartitionPastTheEndOfTheImage", 1 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             // The extended partition itself starts past the 1 MiB image, so its first EBR cannot
             // be read.
             PutEntry(mbr, 0, 0x05, 0xFFFFFFF0, 4000);
             d.WriteAt(0, 0, mbr);
         },
         0, {{0x05, 0xFFFFFFF0, 4000, 0}}, {{0, 0xFFFFFFF0ULL * kSector, kb::mbr::BreakReason::PastDiskEnd}}},
        {"ExtendedPartitionAtTheMbrIsABrokenLinkNotASecondMbr", 1 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 0, 0x07, 2048, 100);
             // Start 0 would read sector 0 again. It is reported for MBR entry 1, and entry 2 is
             // still listed.
             PutEntry(mbr, 1, 0x05, 0, 4000);
             PutEntry(mbr, 2, 0x0C, 4096, 100);
             d.WriteAt(0, 0, mbr);
         },
         0, {{0x07, 2048, 100, 0}, {0x05, 0, 4000, 0}, {0x0C, 4096, 100, 0}},
         {{1, 0, kb::mbr::BreakReason::StartsAtMbr}}},
        {"EveryBrokenChainIsReported", 4 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 0, 0x05, 2048, 100);
             PutEntry(mbr, 1, 0x07, 3000, 100);
             PutEntry(mbr, 2, 0x0F, 4096, 100);
             d.WriteAt(0, 0, mbr);
             // Entry 0's EBR at 2048 is all zero and so has no marker, while entry 2's EBR links
             // to itself. Both breaks are reported in MBR entry order, and together they give 0.
             d.WriteAt(0, 4096 * kSector, Ebr(1, 10, 0x05, 0));
         },
         0, {{0x05, 2048, 100, 0}, {0x07, 3000, 100, 0}, {0x0F, 4096, 100, 0}, {0x07, 1, 10, 4096 * kSector}},
         {{0, 2048 * kSector, kb::mbr::BreakReason::NoSignature},
          {2, 4096 * kSector, kb::mbr::BreakReason::LinkNotForward}}},
        {"Entry2NeitherEmptyNorExtendedEndsTheChainNormally", 4 << 20,
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 0, 0x0F, 2048, 4000);
             PutEntry(mbr, 1, 0x07, 8000, 100);
             d.WriteAt(0, 0, mbr);
             // Type 0x07 is neither empty nor extended, so the chain ends after the first EBR and
             // that entry is not listed. The EBR at 2148, which is 2048 + 100, is never read.
             d.WriteAt(0, 2048 * kSector, Ebr(63, 10, 0x07, 100));
             d.WriteAt(0, 2148 * kSector, Ebr(63, 99, 0, 0));  // must not be reached
         },
         1, {{0x0F, 2048, 4000, 0}, {0x07, 63, 10, 2048 * kSector}, {0x07, 8000, 100, 0}}},
        {"EbrBeyond2TiBKeepsA64BitTableOffset", 0xFFFFFF00ULL * kSector + (1 << 20),
         [](DiskFolder& d) {
             std::vector<std::uint8_t> mbr = SignedSector();
             PutEntry(mbr, 3, 0x85, 0xFFFFFF00, 200);
             d.WriteAt(0, 0, mbr);
             // 0xFFFFFF00 sectors is about 2 TiB, so the EBR's byte offset needs 64 bits. The
             // image is sized to hold it plus 1 MiB.
             d.WriteAt(0, 0xFFFFFF00ULL * kSector, Ebr(63, 10, 0, 0));
         },
         1, {{0x85, 0xFFFFFF00, 200, 0}, {0x07, 63, 10, 0xFFFFFF00ULL * kSector}}},
        LongChainCase(3000),
    };
    return cases;
}

class PartitionWalkerTest : public ::testing::TestWithParam<WalkerCase>
{
};

TEST_P(PartitionWalkerTest, RecordsAndResult)
{
    const WalkerCase& c = GetParam();
    DiskFolder folder;
    // Each case gets a fresh image of its own size.
    folder.CreateDisk(0, c.diskBytes);
    c.write(folder);

    CPartition partition;
    ASSERT_TRUE(partition.Open(kDisk0, true));
    std::vector<PARTITION_RECORD> records;
    std::vector<kb::mbr::ChainBreak> breaks;
    EXPECT_EQ(partition.GetPartitionTable(&records, &breaks), c.result);
    std::vector<ExpectedBreak> gotBreaks;
    for (const kb::mbr::ChainBreak& b : breaks)
        gotBreaks.push_back({b.mbrEntry, b.sectorOffset, b.reason});
    EXPECT_EQ(gotBreaks, c.breaks);

    std::vector<Expected> got;
    for (const PARTITION_RECORD& r : records)
        got.push_back({r.PartitionType, r.FirstSector, r.SectorCount, r.TableOffset});
    // The sizes are asserted first so the loop below cannot index past either vector.
    ASSERT_EQ(got.size(), c.records.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], c.records[i]) << "record " << i;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PartitionWalkerTest, ::testing::ValuesIn(WalkerCases()),
                         [](const ::testing::TestParamInfo<WalkerCase>& info) { return info.param.name; });

// A disk that fails reads: what could be read is listed, and a failed EBR read is told apart from a
// link past the end, with the system's error.
struct FailingWalk {
    const char* name;
    // Byte offset of the one sector whose read fails. errorNumber is the value every reported
    // break must carry.
    std::uint64_t failAt;
    int result;
    std::vector<Expected> records;
    std::vector<ExpectedBreak> breaks;
    int errorNumber;
};

class FailingWalkTest : public ::testing::TestWithParam<FailingWalk>
{
};

TEST_P(FailingWalkTest, ListsWhatCouldBeRead)
{
    DiskFolder folder;
    folder.CreateDisk(0, 8 << 20);
    std::vector<std::uint8_t> mbr = SignedSector();
    // The same chain as ChainCase(0x0F), plus a primary at 12048. This shows that primaries are
    // still read after a failed chain.
    PutEntry(mbr, 0, 0x0F, 2048, 10000);
    PutEntry(mbr, 1, 0x07, 12048, 100);
    folder.WriteAt(0, 0, mbr);
    folder.WriteAt(0, 2048 * kSector, Ebr(63, 1000, 0x05, 5000));
    folder.WriteAt(0, 7048 * kSector, Ebr(63, 2000, 0, 0));
    FailingSource source(folder.DiskPath(0));
    // One sector-sized read at failAt fails with EIO.
    source.Fail(GetParam().failAt, kSector, EIO);

    std::vector<PARTITION_RECORD> records;
    std::vector<kb::mbr::ChainBreak> breaks;
    // The walk is called on the source directly, so every read goes through FailingSource.
    EXPECT_EQ(kb::mbr::WalkPartitionTables(source, kSector, &records, &breaks), GetParam().result);
    std::vector<Expected> got;
    for (const PARTITION_RECORD& r : records)
        got.push_back({r.PartitionType, r.FirstSector, r.SectorCount, r.TableOffset});
    EXPECT_EQ(got, GetParam().records);
    std::vector<ExpectedBreak> gotBreaks;
    for (const kb::mbr::ChainBreak& b : breaks) {
        gotBreaks.push_back({b.mbrEntry, b.sectorOffset, b.reason});
        // Only read failures are expected as breaks here, each carrying the EIO the source gave.
        EXPECT_EQ(b.errorNumber, GetParam().errorNumber);
    }
    EXPECT_EQ(gotBreaks, GetParam().breaks);
    // At least one read must have gone through the source.
    EXPECT_GT(source.Reads(), 0u);
}

// SecondEbr keeps the first logical and loses the second, while FirstEbr loses both. In each, the
// primary at 12048 is still listed and the result is 0. NothingTheWalkReads fails sector 4096,
// which holds no table, so the listing is complete.
INSTANTIATE_TEST_SUITE_P(
    Reads, FailingWalkTest,
    ::testing::Values(
        FailingWalk{"SecondEbr", 7048 * kSector, 0,
                    {{0x0F, 2048, 10000, 0}, {0x07, 63, 1000, 2048 * kSector}, {0x07, 12048, 100, 0}},
                    {{0, 7048 * kSector, kb::mbr::BreakReason::ReadFailed}}, EIO},
        FailingWalk{"FirstEbr", 2048 * kSector, 0, {{0x0F, 2048, 10000, 0}, {0x07, 12048, 100, 0}},
                    {{0, 2048 * kSector, kb::mbr::BreakReason::ReadFailed}}, EIO},
        // Nothing to list; the listing says so from its own read of sector 0.
        FailingWalk{"Mbr", 0, 1, {}, {}, 0},
        FailingWalk{"NothingTheWalkReads", 4096 * kSector, 1,
                    {{0x0F, 2048, 10000, 0}, {0x07, 63, 1000, 2048 * kSector}, {0x07, 63, 2000, 7048 * kSector},
                     {0x07, 12048, 100, 0}},
                    {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PartitionWalker, RecordKeepsTheStoredEntryBytes)
{
    DiskFolder folder;
    folder.CreateDisk(0, 1 << 20);
    std::vector<std::uint8_t> mbr = SignedSector();
    // Boot flag 0x80, first CHS 20 21 00, type 07 and last CHS FE FF FF. The first LBA 00 08 00 00
    // is 2048 and the count 00 20 03 00 is 204800, both little-endian.
    const std::vector<std::uint8_t> entry = {0x80, 0x20, 0x21, 0x00, 0x07, 0xFE, 0xFF, 0xFF,
                                             0x00, 0x08, 0x00, 0x00, 0x00, 0x20, 0x03, 0x00};
    // 0x1CE is the second entry. The empty first entry is skipped, so this is the only record.
    std::copy(entry.begin(), entry.end(), mbr.begin() + 0x1CE);
    folder.WriteAt(0, 0, mbr);

    CPartition partition;
    ASSERT_TRUE(partition.Open(kDisk0, true));
    std::vector<PARTITION_RECORD> records;
    ASSERT_EQ(partition.GetPartitionTable(&records), 1);
    ASSERT_EQ(records.size(), 1u);
    const PARTITION_RECORD& r = records[0];
    EXPECT_EQ(r.BootIndicator, 0x80);
    EXPECT_EQ(std::vector<BYTE>(r.FirstChs, r.FirstChs + 3), (std::vector<BYTE>{0x20, 0x21, 0x00}));
    EXPECT_EQ(r.PartitionType, 0x07);
    EXPECT_EQ(std::vector<BYTE>(r.LastChs, r.LastChs + 3), (std::vector<BYTE>{0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(r.FirstSector, 2048u);
    EXPECT_EQ(r.SectorCount, 204800u);
    EXPECT_EQ(r.TableOffset, 0u);
}

TEST(PartitionWalker, NothingIsRecordedWithoutAnArrayOrAnOpenDevice)
{
    DiskFolder folder;
    folder.CreateDisk(0, 1 << 20);
    std::vector<std::uint8_t> mbr = SignedSector();
    PutEntry(mbr, 0, 0x07, 2048, 100);
    folder.WriteAt(0, 0, mbr);

    // Never opened: GetPartitionTable still returns 1 and GetExtendedPartitionTable returns 0,
    // with nothing recorded.
    CPartition closed;
    std::vector<PARTITION_RECORD> records;
    EXPECT_EQ(closed.GetPartitionTable(&records), 1);
    EXPECT_EQ(closed.GetExtendedPartitionTable(&records, 0), 0);
    EXPECT_TRUE(records.empty());

    CPartition open;
    ASSERT_TRUE(open.Open(kDisk0, true));
    // With the device open, a null array is accepted and the same values come back.
    EXPECT_EQ(open.GetPartitionTable(nullptr), 1);
    EXPECT_EQ(open.GetExtendedPartitionTable(nullptr, 0), 0);
}

TEST(PartitionTypes, ClassesAreExactlyTheListedTypesOfTheLowByte)
{
    const std::vector<int> extended = {0x05, 0x0F, 0x85};
    const std::vector<int> data = {0x04, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x14, 0x16, 0x17, 0x1B, 0x1C};
    auto in = [](const std::vector<int>& v, int t) { return std::find(v.begin(), v.end(), t) != v.end(); };
    // Every low byte is checked against the two lists, so any type not listed must be in neither
    // class.
    for (int type = 0; type < 256; ++type) {
        EXPECT_EQ(CPartition::IsExtendedPartitionType(type), in(extended, type)) << type;
        EXPECT_EQ(CPartition::IsDataPartitionType(type), in(data, type)) << type;
        // Adding 0x300 or subtracting 0x100 must not change the answer, since only the low byte
        // counts. For example, 0x07 - 0x100 = -249 is still data.
        EXPECT_EQ(CPartition::IsExtendedPartitionType(type + 0x300), in(extended, type)) << type;
        EXPECT_EQ(CPartition::IsDataPartitionType(type - 0x100), in(data, type)) << type;
    }
}

}  // namespace
