// The listing's decision for every partition-table entry, including those that get no results row.
#include "partition_fixture.h"
#include "recovery/partition_listing.h"

#include <gtest/gtest.h>

using namespace kb::recovery;

namespace {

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
    folder.CreateDisk(0, 512ULL * 40000);
    // A BitLocker NTFS partition, a Linux partition whose first sector is a BitLocker header too
    // (not a data type: never read, never marked), an extended partition with one logical FAT.
    folder.WriteAt(0, 0, TableSector({{0x07, 2048, 4096}, {0x83, 8192, 1024}, {0x0F, 10000, 20000}}));
    WriteFveVolumeStart(folder, 0, 2048ULL * 512);
    WriteFveVolumeStart(folder, 0, 8192ULL * 512);
    folder.WriteAt(0, 10000ULL * 512, TableSector({{0x0B, 63, 500}}));

    const PartitionListing listing = ListPartitions(folder.DiskPath(0));
    ASSERT_TRUE(listing.opened);
    EXPECT_EQ(listing.walkResult, 1);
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
    EXPECT_EQ(listing.systemError, 2u);  // file not found
    EXPECT_TRUE(listing.partitions.empty());
}
