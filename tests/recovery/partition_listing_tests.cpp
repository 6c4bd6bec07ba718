// The listing's decision for every partition-table entry, including those that get no results row.
#include "faulty_fuse_file.h"
#include "partition_fixture.h"
#include "recovery/partition_listing.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace kb::recovery;

namespace {

// The result expected for one table entry, in the order the listing gives them.
struct Expected {
    DWORDLONG start;
    DWORDLONG sectors;
    BYTE type;
    bool listed;
    bool bitlocker;
};

}  // namespace

TEST(PartitionListing, DecidesEveryEntryAndReadsOnlyDataPartitions)
{
    DiskFolder folder;
    // The disk is 40000 sectors of 512 bytes, enough to hold every partition below.
    folder.CreateDisk(0, 512ULL * 40000);
    // A BitLocker NTFS partition, a Linux partition whose first sector is a BitLocker header too
    // (not a data type: never read, never marked), an extended partition with one logical FAT.
    folder.WriteAt(0, 0, TableSector({{0x07, 2048, 4096}, {0x83, 8192, 1024}, {0x0F, 10000, 20000}}));
    WriteFveVolumeStart(folder, 0, 2048ULL * 512);
    WriteFveVolumeStart(folder, 0, 8192ULL * 512);
    // The logical partition's start, 63, is counted from its table, so it lands at absolute sector
    // 10063.
    folder.WriteAt(0, 10000ULL * 512, TableSector({{0x0B, 63, 500}}));

    const PartitionListing listing = ListPartitions(folder.DiskPath(0));
    ASSERT_TRUE(listing.opened);
    EXPECT_EQ(listing.walkResult, 1);
    // Every entry appears, the extended one included, but only 0x07 and 0x0B are listed. The 0x83
    // entry is neither read nor marked BitLocker, even though its first sector holds the same
    // header.
    const std::vector<Expected> expected = {
        {2048, 4096, 0x07, true, true},
        {8192, 1024, 0x83, false, false},
        {10000, 20000, 0x0F, false, false},
        {10063, 500, 0x0B, true, false},
    };
    ASSERT_EQ(listing.partitions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ListedPartition& p = listing.partitions[i];
        EXPECT_EQ(p.startSector, expected[i].start);
        EXPECT_EQ(p.sectors, expected[i].sectors);
        EXPECT_EQ(p.type, expected[i].type);
        EXPECT_EQ(p.listed, expected[i].listed);
        EXPECT_EQ(p.bitlocker, expected[i].bitlocker);
        EXPECT_EQ(p.scheme, PartitionScheme::Mbr);
    }
    // Rows holds only the listed entries. The BitLocker partition's row carries type 0xF7 rather
    // than its table byte 0x07, and its size is 4096 * 512 bytes.
    const std::vector<ResultRow> rows = listing.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].type, 0xF7);
    EXPECT_EQ(rows[0].sizeBytes, 4096ULL * 512);
    EXPECT_EQ(rows[1].type, 0x0B);
    EXPECT_EQ(rows[1].startSector, 10063u);
}

TEST(PartitionListing, MissingDiskIsNotOpenedAndSaysWhy)
{
    DiskFolder folder;
    const PartitionListing listing = ListPartitions(folder.Path() + "/absent.img");
    EXPECT_FALSE(listing.opened);
    // The errno from the failed open is kept so the user can be told why.
    EXPECT_EQ(listing.errorNumber, ENOENT);
    EXPECT_TRUE(listing.partitions.empty());
}

// A disk whose reads the kernel fails in one sector (served through FUSE): the listing keeps
// everything it could read and says what it could not.
struct FailingDisk {
    const char* name;
    DWORDLONG failingSector;
    bool sector0Read;
    // The first sectors of the entries the listing holds, in its order; the extended entry is
    // included.
    std::vector<DWORDLONG> starts;  // of the partitions listed
    // 0 can stand for "none" because no partition here starts at sector 0.
    DWORDLONG unreadableStart;      // the partition whose first sector failed; 0: none
    bool chainBroken;
};

class FailingDiskListingTest : public ::testing::TestWithParam<FailingDisk>
{
};

TEST_P(FailingDiskListingTest, ListsWhatCouldBeReadAndSaysWhatCouldNot)
{
    DiskFolder folder;
    folder.CreateDisk(1, 512ULL * 40000);
    folder.WriteAt(1, 0, TableSector({{0x07, 2048, 4096}, {0x0F, 10000, 20000}, {0x0B, 32000, 100}}));
    WriteFveVolumeStart(folder, 1, 2048ULL * 512);
    folder.WriteAt(1, 10000ULL * 512, TableSector({{0x0B, 63, 500}}));
    FaultyFuseFile disk(folder.DiskPath(1));
    // The case is skipped where no FUSE mount can be made.
    SKIP_WITHOUT_FUSE(disk);
    // Reads of that one 512-byte sector fail; every other sector reads as written.
    disk.Fail(GetParam().failingSector * 512, 512);

    const PartitionListing listing = ListPartitions(disk.Path());
    // This proves the failure was really hit, so a pass does not just mean the sector was never
    // read.
    EXPECT_GT(disk.FailuresIn(GetParam().failingSector * 512, 512), 0u);
    ASSERT_TRUE(listing.opened);
    EXPECT_EQ(listing.tables.read, GetParam().sector0Read);
    std::vector<DWORDLONG> starts;
    for (const ListedPartition& partition : listing.partitions) {
        starts.push_back(partition.startSector);
        // Only the entry whose first sector failed is marked unreadable; the rest of the disk
        // stays usable.
        EXPECT_EQ(partition.unreadable, partition.startSector == GetParam().unreadableStart) << partition.startSector;
        if (partition.startSector == 2048) {
            // BitLocker can be found only when its header sector was read.
            EXPECT_EQ(partition.bitlocker, GetParam().unreadableStart != 2048);
        }
    }
    EXPECT_EQ(starts, GetParam().starts);
    if (GetParam().chainBroken) {
        ASSERT_EQ(listing.chainBreaks.size(), 1u);
        EXPECT_EQ(listing.chainBreaks[0].reason, kb::mbr::BreakReason::ReadFailed);
        EXPECT_EQ(listing.chainBreaks[0].errorNumber, EIO);
        EXPECT_EQ(listing.chainBreaks[0].sectorOffset, 10000ULL * 512);
    } else {
        EXPECT_TRUE(listing.chainBreaks.empty());
    }
}

// A failed sector 0 gives no tables and no entries. A failed BitLocker sector keeps all four
// entries. A failed extended table loses logical 10063 but keeps 32000 from sector 0, and records
// one EIO break at byte 10000 * 512.
INSTANTIATE_TEST_SUITE_P(
    Sectors, FailingDiskListingTest,
    ::testing::Values(FailingDisk{"Mbr", 0, false, {}, 0, false},
                      FailingDisk{"BitLockerFirstSector", 2048, true, {2048, 10000, 10063, 32000}, 2048, false},
                      FailingDisk{"Ebr", 10000, true, {2048, 10000, 32000}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });
