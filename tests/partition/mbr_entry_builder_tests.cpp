// The MBR entry that restores a found volume: its type byte, the limits of 32-bit entries, the
// protective MBR of a GPT disk, a wiped sector 0, and what the confirmation must warn about.
#include "disk_folder.h"
#include "fve_fixture.h"
#include "partition/mbr_entry_builder.h"
#include "partition/mbr_layout.h"
#include "partition_fixture.h"
#include "platform/memory_source.h"
#include "partition/table_walk.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace kb::mbr;

const fve_fixture::Offsets kMetadata = {0x100000, 0x200000, 0x300000};

TEST(MbrEntryBuilder, TheTypeIsTheOneWindowsGivesTheVolume)
{
    // rowCode is the type byte in the table row. type is the result expected for that row given
    // the volume's first sector.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> first;
        BYTE rowCode;
        BYTE type;
    };
    // 0xFB maps to 0x07 for a Vista header but to 0x0C for a To Go header, so the header form
    // decides. A 0xF7 row over a sector with no BitLocker header gives 0x00. Ordinary types come
    // back unchanged.
    const std::vector<Case> cases = {
        {"Windows 7 form", fve_fixture::Windows7Header(kMetadata), 0xF7, 0x07},
        {"Vista form", fve_fixture::VistaHeader(204800, 16), 0xFB, 0x07},
        {"To Go form", fve_fixture::ToGoHeader(204800, kMetadata), 0xFB, 0x0C},
        {"marked row, header since overwritten", SignedSector(), 0xF7, 0x00},
        {"listed NTFS partition", SignedSector(), 0x07, 0x07},
        {"listed hidden FAT32 partition", SignedSector(), 0x1C, 0x1C},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PartitionTypeForRow(c.first.data(), c.rowCode), c.type) << c.name;
}

// sector0 is the disk's current first sector. entry is the 0-based slot expected to be written and
// entryInUse says whether it held a partition. overlapped is the 0-based entry the new one
// overlaps, or -1 for none.
struct BuildCase {
    std::string name;
    std::vector<std::uint8_t> sector0;
    DWORDLONG start;
    BYTE type;
    DWORDLONG sizeBytes;
    RestoreRefusal refusal;
    int entry;  // 0-based entry written
    bool entryInUse;
    int overlapped;
};

std::ostream& operator<<(std::ostream& os, const BuildCase& c) { return os << c.name; }

std::vector<BuildCase> BuildCases()
{
    // 2^32 is the first LBA that a 32-bit start field cannot hold.
    const DWORDLONG k2Pow32 = 1ULL << 32;
    // One NTFS entry covering LBAs 2048 to 206847.
    const std::vector<std::uint8_t> oneNtfs = TableSector({{0x07, 2048, 204800}});
    // Fits: 104857600 bytes is 204800 sectors at 409600, after the NTFS partition. At 2^32 - 2048,
    // 2048 sectors end on 2^32 - 1, the last LBA a 32-bit entry reaches, and 2049 sectors go one
    // over. 2^32 sectors exceeds the count field. OverlapsEntry1 starts on 206847, the NTFS
    // partition's last sector, while TouchesEntry1 starts just after it. In AllInUse the replaced
    // entry 4 is the one at 409600.
    return {
        {"Fits", oneNtfs, 409600, 0x07, 104857600, RestoreRefusal::None, 3, false, -1},
        {"EndsExactlyAt2Pow32", oneNtfs, k2Pow32 - 2048, 0x07, 2048 * 512, RestoreRefusal::None, 3, false, -1},
        {"StartAt2Pow32", oneNtfs, k2Pow32, 0x07, 512, RestoreRefusal::StartBeyondEntry, 3, false, -1},
        {"StartBeyond2Pow32", oneNtfs, k2Pow32 + 2048, 0x07, 512, RestoreRefusal::StartBeyondEntry, 3, false, -1},
        {"EndOneSectorPast2Pow32", oneNtfs, k2Pow32 - 2048, 0x07, 2049 * 512, RestoreRefusal::EndBeyondEntry, 3, false, -1},
        {"SizeOver2TiB", oneNtfs, 2048, 0x07, k2Pow32 * 512, RestoreRefusal::EndBeyondEntry, 3, false, -1},
        {"ProtectiveMbr", TableSector({{0xEE, 1, 0xFFFFFFFF}}), 2048, 0x07, 512, RestoreRefusal::ProtectiveMbr, 3, false, -1},
        {"HybridMbr", TableSector({{0x07, 2048, 100}, {0xEE, 1, 2047}}), 4096, 0x07, 512, RestoreRefusal::ProtectiveMbr,
         3, false, -1},
        // The disk is one volume: an entry there would overwrite its boot sector.
        {"VolumeAtSectorZero", fve_fixture::Windows7Header(kMetadata), 409600, 0x07, 512,
         RestoreRefusal::VolumeAtSectorZero, 3, false, -1},
        {"NotBitLockerAnyMore", oneNtfs, 409600, 0x00, 512, RestoreRefusal::NotBitLockerAnyMore, 3, false, -1},
        // Entry 4 holds a partition: the first free entry is taken and nothing is dropped.
        {"Entry4InUseEntry2Free", TableSector({{0x07, 2048, 100}, {0, 0, 0}, {0, 0, 0}, {0x83, 9000, 100}}), 409600,
         0x07, 512, RestoreRefusal::None, 1, false, -1},
        {"Entry4InUseOnlyEntry1Free", TableSector({{0, 0, 0}, {0x07, 2048, 100}, {0x0B, 4096, 100}, {0x83, 9000, 100}}),
         409600, 0x07, 512, RestoreRefusal::None, 0, false, -1},
        // No entry is free: entry 4 is replaced, and not counted as overlapped.
        {"AllInUse", TableSector({{0x07, 2048, 100}, {0x83, 4096, 100}, {0x0B, 8192, 100}, {0x06, 409600, 7}}), 409600,
         0x07, 512, RestoreRefusal::None, 3, true, -1},
        {"OverlapsEntry1", oneNtfs, 206847, 0x07, 1024, RestoreRefusal::None, 3, false, 0},
        {"OverlapsTheExtendedPartition", TableSector({{0x07, 2048, 100}, {0x0F, 10000, 50000}}), 40000, 0x07, 512,
         RestoreRefusal::None, 3, false, 1},
        {"TouchesEntry1WithoutOverlap", oneNtfs, 206848, 0x07, 512, RestoreRefusal::None, 3, false, -1},
    };
}

class MbrBuildTest : public ::testing::TestWithParam<BuildCase>
{
};

TEST_P(MbrBuildTest, AFreeEntryOrARefusal)
{
    const BuildCase& c = GetParam();
    const RestorePlan plan = BuildRestoredMbr(c.sector0.data(), c.start, c.type, c.sizeBytes, 0x12345678);
    ASSERT_EQ(plan.refusal, c.refusal);
    if (c.refusal != RestoreRefusal::None)
        return;
    EXPECT_EQ(plan.entry, c.entry);
    EXPECT_EQ(plan.entryInUse, c.entryInUse);
    EXPECT_EQ(plan.overlappedEntry, c.overlapped);
    EXPECT_FALSE(plan.signatureAdded);
    // Bytes round up to whole sectors: 512 bytes is 1 sector, and 513 would be 2.
    const std::uint32_t count = static_cast<std::uint32_t>((c.sizeBytes + 511) / 512);
    std::vector<std::uint8_t> expected = c.sector0;
    // The boot byte is 0x00 and both CHS fields are FE 3F 00, with the type at byte 4. The start
    // and count follow at bytes 8 and 12.
    const std::vector<std::uint8_t> entry = {0x00, 0xFE, 0x3F, 0x00, c.type, 0xFE, 0x3F, 0x00};
    const std::size_t at = 0x1BE + 16 * static_cast<std::size_t>(c.entry);
    std::copy(entry.begin(), entry.end(), expected.begin() + static_cast<long>(at));
    PutLe32(expected, at + 8, static_cast<std::uint32_t>(c.start));
    PutLe32(expected, at + 12, count);
    // Every other byte of sector 0 must stay as it was.
    EXPECT_TRUE(std::vector<std::uint8_t>(plan.sector.begin(), plan.sector.end()) == expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MbrBuildTest, ::testing::ValuesIn(BuildCases()),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

TEST(MbrEntryBuilder, AWipedSectorZeroGetsItsSignatureAndADiskSignature)
{
    const std::vector<std::uint8_t> wiped(512, 0);
    // An all-zero sector has neither the 55 AA marker nor a disk signature, so both are added. The
    // signature goes at byte 440.
    const RestorePlan plan = BuildRestoredMbr(wiped.data(), 2048, 0x07, 104857600, 0xCAFEF00D);
    ASSERT_EQ(plan.refusal, RestoreRefusal::None);
    EXPECT_TRUE(plan.signatureAdded);
    EXPECT_EQ(plan.sector[510], 0x55);
    EXPECT_EQ(plan.sector[511], 0xAA);
    EXPECT_EQ(kb::Le32(plan.sector.data() + 440), 0xCAFEF00Du);

    // A disk signature already there is kept.
    std::vector<std::uint8_t> signedButNoMarker(512, 0);
    PutLe32(signedButNoMarker, 440, 0x11223344);
    const RestorePlan kept = BuildRestoredMbr(signedButNoMarker.data(), 2048, 0x07, 512, 0xCAFEF00D);
    // The signature already at byte 440 wins over the one passed in.
    EXPECT_EQ(kb::Le32(kept.sector.data() + 440), 0x11223344u);
    EXPECT_NE(RandomDiskSignature(), 0u);
}

TEST(MbrEntryBuilder, TheRestoredEntryIsListedAsADataPartitionAtTheVolume)
{
    // A wiped disk with a To Go volume at 2048: the new sector 0 walks to one FAT32 record there.
    std::vector<std::uint8_t> disk(4096 * 512, 0);
    const std::vector<std::uint8_t> header = fve_fixture::ToGoHeader(2048, kMetadata);
    std::copy(header.begin(), header.end(), disk.begin() + 2048 * 512);
    // A 0xFB row over a To Go header gives 0x0C, as in the type table above.
    const BYTE type = PartitionTypeForRow(disk.data() + 2048 * 512, 0xFB);
    // 2048 * 512 bytes is 2048 sectors starting at LBA 2048.
    const RestorePlan plan = BuildRestoredMbr(disk.data(), 2048, type, 2048 * 512, RandomDiskSignature());
    ASSERT_EQ(plan.refusal, RestoreRefusal::None);
    std::copy(plan.sector.begin(), plan.sector.end(), disk.begin());

    kb::platform::MemorySource source(disk.data(), disk.size());
    std::vector<PARTITION_RECORD> records;
    // The rest of the disk is zero, so the rebuilt sector 0 is the only table the walk finds.
    ASSERT_EQ(WalkPartitionTables(source, 512, &records, nullptr), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].PartitionType, 0x0C);
    EXPECT_TRUE(IsDataType(records[0].PartitionType));
    EXPECT_EQ(records[0].FirstSector, 2048u);
    EXPECT_EQ(records[0].SectorCount, 2048u);
}

}  // namespace
