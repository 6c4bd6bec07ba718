// Adding a basic data partition to tables sgdisk wrote, written through the checked table write
// and judged by "sgdisk -v"; the GPT backup file putting the old tables back; and every refusal.
#include "gpt_test_disk.h"
#include "base/crc32.h"
#include "partition/gpt_editor.h"
#include "partition/gpt_layout.h"
#include "partition/gpt_reader.h"
#include "partition/table_write.h"
#include "sgdisk.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace kb::gpt;

// Same size as in the reader tests. The backup header is at LBA 262143 and the backup array starts
// at 262111.
constexpr std::uint64_t kDiskSectors = 262144;  // 128 MiB
// WriteTablesTo is given this device name while the checks read DiskFolder disk 0, so the two must
// name the same disk.
const char* const kDisk0 = "\\\\.\\PHYSICALDRIVE0";
// The deleted slot-4 partition: 204800 sectors (100 MiB) from 24576, ending at 229375, just before
// the Linux partition.
constexpr std::uint64_t kVolumeStart = 24576;
constexpr std::uint64_t kVolumeSectors = 204800;

// The layout of a Windows disk whose BitLocker partition (slot 4) was deleted.
const char* const kDeletedEntry =
    "-o -n 1:2048:+1M -t 1:ef00 -n 2:4096:+2M -t 2:0c01 -n 3:8192:+8M -t 3:0700 -n 4:24576:+100M -t 4:0700 "
    "-n 5:229376:+4M -t 5:8300 -d 4";

// Both raw table areas of disk 0. They are the input for the editor, for the backup file and for
// the write regions.
Areas ReadAreasOfDisk0() { return ReadAreasOfDisk(0, kDiskSectors); }

// The backup area first, so that a whole copy survives a failure while the primary is written.
std::vector<kb::TableRegion> Regions(const Areas& before, const Areas& after)
{
    // Each region is built from its byte offset, the area as it is now and the area to write. The
    // primary area starts at byte 0, so sector 0 is part of it.
    return {{before.BackupAreaLba() * kSectorBytes, before.backup, after.backup},
            {0, before.primary, after.primary}};
}

// Offsets where two equally long images differ, outside the two table areas.
std::vector<std::uint64_t> ChangesOutsideAreas(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::vector<std::uint64_t> changed;
    const std::uint64_t backupStart = (kDiskSectors - kBackupAreaSectors) * kSectorBytes;
    // Only bytes between the end of the primary area and the start of the backup area are
    // compared. The a.size() bound stops the loop on a shorter image.
    for (std::uint64_t i = kPrimaryAreaSectors * kSectorBytes; i < backupStart && i < a.size(); ++i)
        if (a[i] != b[i])
            changed.push_back(i);
    return changed;
}

TEST(GptRestore, AddsTheEntryInBothCopiesAndTheBackupFilePutsTheOldTablesBack)
{
    DiskFolder folder;
    ASSERT_EQ(MakeGptDisk(folder, 0, kDiskSectors, kDeletedEntry), "");
    const std::vector<std::uint8_t> original = ReadWholeDisk(folder, 0);
    const Areas before = ReadAreasOfDisk0();
    const std::vector<std::uint8_t> backupFile = BackupFileBytes(before);
    // 67 sectors: the 34-sector primary area, as the next test shows, followed by the 33-sector
    // backup area.
    ASSERT_EQ(backupFile.size(), 67u * 512);

    const Guid unique = RandomGuid();
    const EditResult edit = AddBasicDataPartition(before, kVolumeStart, kVolumeSectors, unique);
    ASSERT_EQ(edit.refusal, EditRefusal::None);
    // Slot 3, counting from 0, is the entry that -d 4 emptied.
    EXPECT_EQ(edit.slot, 3u);
    const kb::WriteOutcome outcome = kb::WriteTablesTo(kDisk0, Regions(before, edit.areas));
    ASSERT_EQ(outcome.step, kb::WriteStep::Done);
    // Both regions are written, backup first, as Regions orders them.
    EXPECT_EQ(outcome.regionsWritten, 2u);

    std::string report;
    // sgdisk -v verifies the written tables, and any problem it prints lands in report.
    EXPECT_TRUE(SgdiskFindsNoProblem(folder.DiskPath(0), &report)) << report;
    // sgdisk numbers partitions from 1, so -i 4 shows slot 3.
    const std::string info = Sgdisk("-i 4", folder.DiskPath(0)).output;
    EXPECT_NE(info.find("Partition GUID code: EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), std::string::npos) << info;
    EXPECT_NE(info.find("Partition unique GUID: " + GuidText(unique)), std::string::npos) << info;
    // The trailing spaces keep these numbers from matching a longer value.
    EXPECT_NE(info.find("First sector: 24576 "), std::string::npos) << info;
    EXPECT_NE(info.find("Last sector: 229375 "), std::string::npos) << info;
    EXPECT_NE(info.find("Partition name: 'Basic data partition'"), std::string::npos) << info;
    EXPECT_NE(info.find("Attribute flags: 0000000000000000"), std::string::npos) << info;
    const std::vector<std::uint8_t> restored = ReadWholeDisk(folder, 0);
    // Only the two table areas may have changed.
    EXPECT_TRUE(ChangesOutsideAreas(original, restored).empty());

    // The backup file, read back for this disk, writes the old tables back byte for byte.
    Areas fromFile;
    // The file is read for the same sector count. It is then written over the tables as they are
    // now, so the edited areas, not the original ones, are the current side of each region.
    ASSERT_EQ(AreasFromBackupFile(backupFile, kDiskSectors, &fromFile), BackupFileProblem::None);
    const Areas now = ReadAreasOfDisk0();
    ASSERT_EQ(kb::WriteTablesTo(kDisk0, Regions(now, fromFile)).step, kb::WriteStep::Done);
    // The whole image, table areas included, must equal its state before the edit.
    EXPECT_TRUE(ReadWholeDisk(folder, 0) == original);
    EXPECT_TRUE(SgdiskFindsNoProblem(folder.DiskPath(0), &report)) << report;
}

TEST(GptRestore, ABackupFileIsRefusedForADiskOfAnotherSizeOrOfTheWrongLength)
{
    DiskFolder folder;
    ASSERT_EQ(MakeGptDisk(folder, 0, kDiskSectors, kDeletedEntry), "");
    const std::vector<std::uint8_t> file = BackupFileBytes(ReadAreasOfDisk0());
    Areas areas;
    // One more sector would move the backup area, so the same file is refused as belonging to
    // another disk.
    EXPECT_EQ(AreasFromBackupFile(file, kDiskSectors + 1, &areas), BackupFileProblem::NotForThisDisk);
    EXPECT_EQ(AreasFromBackupFile(std::vector<std::uint8_t>(file.begin(), file.end() - 1), kDiskSectors, &areas),
              BackupFileProblem::WrongSize);
    // A zero-filled file of the right length is refused as NotForThisDisk, not as WrongSize.
    EXPECT_EQ(AreasFromBackupFile(std::vector<std::uint8_t>(file.size(), 0), kDiskSectors, &areas),
              BackupFileProblem::NotForThisDisk);
    // One whole header is enough: a file saved from a disk whose primary header was damaged.
    std::vector<std::uint8_t> damaged = file;
    // Byte 512 of the file is in the primary header, so this breaks its CRC while the file's
    // backup header stays whole.
    damaged[512 + kHeaderDiskGuid] ^= 1;
    EXPECT_EQ(AreasFromBackupFile(damaged, kDiskSectors, &areas), BackupFileProblem::None);
    // The primary area is returned as stored, flipped byte included.
    EXPECT_TRUE(areas.primary == std::vector<std::uint8_t>(damaged.begin(), damaged.begin() + 34 * 512));
}

struct RefusalCase {
    std::string name;
    std::string layout;                       // sgdisk arguments
    std::function<void(DiskFolder&)> change;  // after sgdisk, if any
    // first and sectors are the LBA and sector count asked for in the edit.
    std::uint64_t first;
    std::uint64_t sectors;
    EditRefusal refusal;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.name; }

void FlipByte(DiskFolder& folder, std::uint64_t offset) { FlipDiskByte(folder, 0, offset); }

std::vector<RefusalCase> RefusalCases()
{
    // Byte offset of the backup array: 33 sectors from the end, being the array's 32 sectors
    // followed by the backup header.
    const std::uint64_t backupArray = (kDiskSectors - 33) * kSectorBytes;
    // 8000 to 8499 crosses the start of Data at 8192, and 9000 to 9009 lies inside it. 204801
    // sectors from 24576 end at 229376, the Linux partition's first sector. 33 is below the first
    // usable LBA, 34. 262104 plus 8 sectors ends at 262111, past the last usable 262110. -S 4
    // makes a four-entry table with all four used. -j 40 has sgdisk put the primary array at
    // sector 40, outside the 34-sector primary area.
    return {
        {"OverlapsTheStartOfAPartition", kDeletedEntry, nullptr, 8000, 500, EditRefusal::Overlap},
        {"InsideAPartition", kDeletedEntry, nullptr, 9000, 10, EditRefusal::Overlap},
        {"RunsIntoTheNextPartition", kDeletedEntry, nullptr, kVolumeStart, kVolumeSectors + 1, EditRefusal::Overlap},
        {"BeforeTheFirstUsableLba", kDeletedEntry, nullptr, 33, 10, EditRefusal::OutsideUsable},
        {"PastTheLastUsableLba", kDeletedEntry, nullptr, kDiskSectors - 40, 8, EditRefusal::OutsideUsable},
        {"SizeOverflowsTheLba", kDeletedEntry, nullptr, kVolumeStart, ~0ULL, EditRefusal::OutsideUsable},
        {"SizeUnknown", kDeletedEntry, nullptr, kVolumeStart, 0, EditRefusal::SizeUnknown},
        {"NoFreeSlot", "-o -S 4 -n 1:2048:+1M -n 2:4096:+1M -n 3:6144:+1M -n 4:8192:+1M", nullptr, kVolumeStart,
         kVolumeSectors, EditRefusal::NoFreeSlot},
        {"PrimaryHeaderDamaged", kDeletedEntry, [](DiskFolder& d) { FlipByte(d, 512 + kHeaderDiskGuid); }, kVolumeStart,
         kVolumeSectors, EditRefusal::PrimaryDamaged},
        {"BackupArrayDamaged", kDeletedEntry, [=](DiskFolder& d) { FlipByte(d, backupArray + 3); }, kVolumeStart,
         kVolumeSectors, EditRefusal::BackupDamaged},
        {"CopiesDiffer", kDeletedEntry,
         [=](DiskFolder& d) {
             // A name changed in the backup array alone, with the backup's CRCs made to match.
             FlipByte(d, backupArray + kEntryName);
             // The whole 128-entry array is read after the flip so that the new CRC covers it.
             // Patching the header field then makes the header CRC match as well. The backup is
             // valid on its own and differs only from the primary.
             const std::vector<std::uint8_t> array = d.ReadAt(0, backupArray, 128 * 128);
             PatchGptHeader(d, 0, kDiskSectors - 1, kHeaderEntryArrayCrc,
                            kb::Crc32(array.data(), array.size()), 4);
         },
         kVolumeStart, kVolumeSectors, EditRefusal::CopiesDiffer},
        {"PrimaryArrayOutsideItsArea", std::string(kDeletedEntry) + " -j 40", nullptr, kVolumeStart, kVolumeSectors,
         EditRefusal::LayoutUnsupported},
    };
}

class GptRefusalTest : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(GptRefusalTest, LeavesNothingToWrite)
{
    const RefusalCase& c = GetParam();
    DiskFolder folder;
    ASSERT_EQ(MakeGptDisk(folder, 0, kDiskSectors, c.layout), "");
    if (c.change)
        c.change(folder);
    const EditResult edit = AddBasicDataPartition(ReadAreasOfDisk0(), c.first, c.sectors, RandomGuid());
    EXPECT_EQ(edit.refusal, c.refusal);
    // A refusal must come with both areas empty, so a caller has nothing to write.
    EXPECT_TRUE(edit.areas.primary.empty() && edit.areas.backup.empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, GptRefusalTest, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(GptRestore, TheOverlappedPartitionAndATakenGuidAreNamed)
{
    DiskFolder folder;
    ASSERT_EQ(MakeGptDisk(folder, 0, kDiskSectors, kDeletedEntry), "");
    const Areas areas = ReadAreasOfDisk0();
    // LBA 230000 lies in the Linux partition, 229376 to 237567, which is slot 4 counting from 0.
    const EditResult overlap = AddBasicDataPartition(areas, 230000, 10, RandomGuid());
    EXPECT_EQ(overlap.refusal, EditRefusal::Overlap);
    EXPECT_EQ(overlap.overlappedSlot, 4u);

    const ReadResult read = ReadGptOfDisk(0, kDiskSectors);
    ASSERT_FALSE(read.entries.empty());
    // Ten sectors at kVolumeStart fit the free space, so the only reason left to refuse is the
    // unique GUID taken from slot 0.
    EXPECT_EQ(AddBasicDataPartition(areas, kVolumeStart, 10, read.entries[0].uniqueGuid).refusal,
              EditRefusal::GuidInUse);
}

}  // namespace
