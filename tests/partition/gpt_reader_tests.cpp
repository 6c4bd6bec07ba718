// Reading GUID partition tables that sgdisk wrote: the entries, the fall-back to the backup copy
// when the primary is damaged, and the refusal of hostile header values.
#include "gpt_test_disk.h"
#include "partition/gpt_layout.h"
#include "partition/gpt_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace kb::gpt;

// With 512-byte sectors the backup header is at LBA 262143. ExpectFivePartitions and the damage
// cases derive their offsets and limits from this count.
constexpr std::uint64_t kDiskSectors = 262144;  // 128 MiB

// An EFI system partition, an MSR partition, two basic data partitions and a Linux partition.
const char* const kFivePartitions =
    "-o -n 1:2048:+1M -t 1:ef00 -c 1:EFI -n 2:4096:+2M -t 2:0c01 -c 2:MSR -n 3:8192:+8M -t 3:0700 -c 3:Data "
    "-n 4:24576:+100M -t 4:0700 -c 4:Locked -n 5:229376:+4M -t 5:8300 -c 5:Linux";

// One entry sgdisk should have written: the 0-based slot, the type GUID as text, the inclusive
// first and last LBA, and the UTF-16 name.
struct ExpectedEntry {
    std::uint32_t slot;
    const char* type;
    std::uint64_t first;
    std::uint64_t last;
    std::u16string name;
};

// A sector count other than the image's makes the reader look for the backup header somewhere
// else, as the cut-short test does.
ReadResult ReadDisk0(std::uint64_t sectors = kDiskSectors) { return ReadGptOfDisk(0, sectors); }

void ExpectFivePartitions(const ReadResult& read)
{
    // Last LBAs are inclusive. The 1M EFI partition is 2048 sectors from 2048, ending at 4095.
    // Locked is 204800 sectors from 24576, ending at 229375, directly before Linux at 229376.
    const std::vector<ExpectedEntry> expected = {
        {0, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", 2048, 4095, u"EFI"},
        {1, "E3C9E316-0B5C-4DB8-817D-F92DF00215AE", 4096, 8191, u"MSR"},
        {2, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 8192, 24575, u"Data"},
        {3, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 24576, 229375, u"Locked"},
        {4, "0FC63DAF-8483-4772-8E79-3D69D8477DE4", 229376, 237567, u"Linux"},
    };
    ASSERT_EQ(read.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Entry& e = read.entries[i];
        EXPECT_EQ(e.slot, expected[i].slot) << i;
        EXPECT_EQ(GuidText(e.typeGuid), expected[i].type) << i;
        EXPECT_EQ(e.firstLba, expected[i].first) << i;
        EXPECT_EQ(e.lastLba, expected[i].last) << i;
        EXPECT_TRUE(e.name == expected[i].name) << i;
        // sgdisk picks each unique GUID itself, so only that it is not all zero is checked.
        EXPECT_FALSE(IsZeroGuid(e.uniqueGuid)) << i;
    }
    // 128 entries of 128 bytes fill 32 sectors after the header at LBA 1, so the first usable LBA
    // is 34. The backup array and header take the last 33 sectors, so the last usable LBA is
    // 262144 - 34 = 262110.
    EXPECT_EQ(read.header.entryCount, 128u);
    EXPECT_EQ(read.header.entrySize, 128u);
    EXPECT_EQ(read.header.firstUsableLba, 34u);
    EXPECT_EQ(read.header.lastUsableLba, kDiskSectors - 34);
}

TEST(GptReader, ReadsTheEntriesSgdiskWrote)
{
    DiskFolder folder;
    ASSERT_EQ(MakeGptDisk(folder, 0, kDiskSectors, kFivePartitions), "");
    const ReadResult read = ReadDisk0();
    EXPECT_EQ(read.source, TableSource::Primary);
    EXPECT_EQ(read.primaryProblem, CopyProblem::None);
    EXPECT_EQ(read.backupProblem, CopyProblem::None);
    ExpectFivePartitions(read);
}

TEST(GptReader, AnMbrDiskIsNotGpt)
{
    DiskFolder folder;
    folder.CreateDisk(0, 1 << 20);
    std::vector<std::uint8_t> mbr = SignedSector();
    // Offset 0x1BE is the first entry and byte 4 is its type. With no 0xEE entry anywhere, the
    // disk is judged not to be GPT at all.
    mbr[0x1BE + 4] = 0x07;
    folder.WriteAt(0, 0, mbr);
    EXPECT_EQ(ReadDisk0(2048).source, TableSource::NotGpt);
    // A protective type in any slot marks the disk, as in a hybrid MBR.
    mbr[0x1DE + 4] = 0xEE;
    folder.WriteAt(0, 0, mbr);
    // 0x1DE is the third entry. The disk now counts as GPT, yet no header was ever written, so the
    // result is None rather than NotGpt.
    EXPECT_EQ(ReadDisk0(2048).source, TableSource::None);
}

// name doubles as the gtest instance name. damage edits disk 0 after sgdisk has made it, and the
// remaining fields are the expected read result.
struct DamageCase {
    std::string name;
    std::function<void(DiskFolder&)> damage;
    TableSource source;
    CopyProblem primary;
    CopyProblem backup;
};

// Lets gtest print a case by its name in failure output.
std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

// The offset is in bytes from the start of disk 0.
void FlipByte(DiskFolder& folder, std::uint64_t offset) { FlipDiskByte(folder, 0, offset); }

// A header field set to a value and the CRC made to match, in the primary header only or in both.
DamageCase Hostile(const std::string& name, std::size_t offset, std::uint64_t value, std::size_t size,
                   CopyProblem problem, bool both)
{
    // Damage to the primary alone leaves an intact backup, so the reader must fall back to it.
    // Damage in both copies expects the same problem twice and no table.
    return {name + (both ? "InBothCopies" : ""),
            [=](DiskFolder& d) {
                // LBA 1 is the primary header and kDiskSectors - 1 is the backup header; the
                // helper patches one of them per call.
                PatchGptHeader(d, 0, 1, offset, value, size);
                if (both)
                    PatchGptHeader(d, 0, kDiskSectors - 1, offset, value, size);
            },
            both ? TableSource::None : TableSource::Backup, problem, both ? problem : CopyProblem::None};
}

std::vector<DamageCase> DamageCases()
{
    // LBA of the backup header, where sgdisk puts it.
    const std::uint64_t lastLba = kDiskSectors - 1;
    // The primary header is at byte 512 and its array at byte 1024 (LBA 2). So 2 * 512 + 128 +
    // kEntryFirstLba is the first-LBA field of slot 1. The wiped signature is the first 8 bytes of
    // the primary header.
    std::vector<DamageCase> cases = {
        {"PrimaryHeaderByte", [](DiskFolder& d) { FlipByte(d, 512 + kHeaderFirstUsableLba); }, TableSource::Backup,
         CopyProblem::HeaderCrcMismatch, CopyProblem::None},
        {"PrimaryArrayByte", [](DiskFolder& d) { FlipByte(d, 2 * 512 + 128 + kEntryFirstLba); }, TableSource::Backup,
         CopyProblem::ArrayCrcMismatch, CopyProblem::None},
        {"PrimarySignatureWiped", [](DiskFolder& d) { d.WriteAt(0, 512, std::vector<std::uint8_t>(8, 0)); },
         TableSource::Backup, CopyProblem::NoSignature, CopyProblem::None},
        {"BackupHeaderByte", [=](DiskFolder& d) { FlipByte(d, lastLba * 512 + kHeaderEntryCount); },
         TableSource::Primary, CopyProblem::None, CopyProblem::HeaderCrcMismatch},
        {"BothHeaders",
         [=](DiskFolder& d) {
             FlipByte(d, 512 + kHeaderDiskGuid);
             // One disk-GUID byte in each header breaks both header CRCs, leaving no copy to read.
             FlipByte(d, lastLba * 512 + kHeaderDiskGuid);
         },
         TableSource::None, CopyProblem::HeaderCrcMismatch, CopyProblem::HeaderCrcMismatch},
        {"PrimaryHeaderAndBackupArray",
         [=](DiskFolder& d) {
             FlipByte(d, 512 + kHeaderDiskGuid);
             // The backup array is the 32 sectors just before the backup header. The primary array
             // and the backup header both stay intact. The case still expects None, not a table
             // built from one copy's header and the other copy's array.
             FlipByte(d, (lastLba - 32) * 512 + kEntryLastLba);
         },
         TableSource::None, CopyProblem::HeaderCrcMismatch, CopyProblem::ArrayCrcMismatch},
    };
    // Each value is first tried in the primary alone, expecting the backup to be read. It is then
    // tried in both copies, expecting no table.
    for (bool both : {false, true}) {
        cases.push_back(Hostile("EntryCount2Pow32Minus1", kHeaderEntryCount, 0xFFFFFFFF, 4, CopyProblem::ArrayTooLarge, both));
        cases.push_back(Hostile("EntrySizeZero", kHeaderEntrySize, 0, 4, CopyProblem::BadEntrySize, both));
        // kDiskSectors is one past the last LBA, 262143.
        cases.push_back(Hostile("FirstUsablePastTheEnd", kHeaderFirstUsableLba, kDiskSectors, 8, CopyProblem::LbaOutsideDisk, both));
        cases.push_back(Hostile("LastUsableAllOnes", kHeaderLastUsableLba, ~0ULL, 8, CopyProblem::LbaOutsideDisk, both));
    }
    // These values are checked only in the primary, with the backup left whole. 8193 entries of
    // 128 bytes is 128 bytes over 1 MiB. An array at LBA 262143 needs 32 sectors and runs off the
    // disk. A first usable of 262111 is above the last usable 262110. 513 is one byte more than a
    // sector. MyLba 2 names the array's sector instead of the header's own.
    const std::vector<DamageCase> primaryOnly = {
        Hostile("EntrySize132", kHeaderEntrySize, 132, 4, CopyProblem::BadEntrySize, false),
        Hostile("EntrySize120", kHeaderEntrySize, 120, 4, CopyProblem::BadEntrySize, false),
        Hostile("ArrayOneEntryOver1MiB", kHeaderEntryCount, 8193, 4, CopyProblem::ArrayTooLarge, false),
        // Exactly 1 MiB is allowed and read: only its CRC fails.
        Hostile("ArrayOf1MiB", kHeaderEntryCount, 8192, 4, CopyProblem::ArrayCrcMismatch, false),
        Hostile("ArrayRunsPastTheEnd", kHeaderEntryArrayLba, kDiskSectors - 1, 8, CopyProblem::LbaOutsideDisk, false),
        Hostile("AlternateLbaPastTheEnd", kHeaderAlternateLba, 1ULL << 63, 8, CopyProblem::LbaOutsideDisk, false),
        Hostile("UsableRangeReversed", kHeaderFirstUsableLba, kDiskSectors - 33, 8, CopyProblem::UsableRangeReversed, false),
        Hostile("HeaderSizeZero", kHeaderSize, 0, 4, CopyProblem::BadHeaderSize, false),
        Hostile("HeaderSizeOverOneSector", kHeaderSize, 513, 4, CopyProblem::BadHeaderSize, false),
        Hostile("MyLbaNamesAnotherSector", kHeaderMyLba, 2, 8, CopyProblem::WrongLocation, false),
        Hostile("Revision2", kHeaderRevision, 0x00020000, 4, CopyProblem::UnsupportedRevision, false),
    };
    cases.insert(cases.end(), primaryOnly.begin(), primaryOnly.end());
    return cases;
}

class GptDamageTest : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(GptDamageTest, UsesTheWholeCopyOrNone)
{
    const DamageCase& c = GetParam();
    DiskFolder folder;
    ASSERT_EQ(MakeGptDisk(folder, 0, kDiskSectors, kFivePartitions), "");
    // Damage goes in after sgdisk and before the read.
    c.damage(folder);
    const ReadResult read = ReadDisk0();
    EXPECT_EQ(read.source, c.source);
    EXPECT_EQ(read.primaryProblem, c.primary) << CopyProblemName(read.primaryProblem);
    EXPECT_EQ(read.backupProblem, c.backup) << CopyProblemName(read.backupProblem);
    // With no usable copy, the entries must be empty rather than taken from a partly valid copy.
    if (c.source == TableSource::None)
        EXPECT_TRUE(read.entries.empty());
    else
        ExpectFivePartitions(read);
}

// Instance names come from DamageCase::name, so each must be unique and use only letters, digits
// and underscores. The InBothCopies suffix keeps each Hostile pair apart.
INSTANTIATE_TEST_SUITE_P(Copies, GptDamageTest, ::testing::ValuesIn(DamageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(GptReader, ADiskCutShortLosesOnlyTheBackup)
{
    DiskFolder folder;
    ASSERT_EQ(MakeGptDisk(folder, 0, kDiskSectors, kFivePartitions), "");
    // The same table read as if the disk were longer than the image: the last sector is unreadable.
    const ReadResult read = ReadDisk0(kDiskSectors + 100);
    EXPECT_EQ(read.source, TableSource::Primary);
    EXPECT_EQ(read.backupProblem, CopyProblem::Unreadable);
}

TEST(GptGuid, TextFormRoundTripsInMixedEndianOrder)
{
    Guid guid;
    ASSERT_TRUE(ParseGuid("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", &guid));
    // The first three groups are stored little-endian: EBD0A0A2 as A2 A0 D0 EB, B9E5 as E5 B9, and
    // 4433 as 33 44. The last two groups stay in text order.
    const Guid onDisk = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                         0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    EXPECT_EQ(guid, onDisk);
    // kBasicDataType must hold the on-disk byte order, not the text order.
    EXPECT_EQ(guid, kBasicDataType);
    EXPECT_EQ(GuidText(guid), "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
    // Refused inputs: empty text, one digit short, a hyphen moved by one place, and the non-hex G.
    for (const char* bad : {"", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C", "EBD0A0A2B-9E5-4433-87C0-68B6B72699C7",
                            "EBD0A0A2-B9E5-4433-87C0-68B6B72699CG"})
        EXPECT_FALSE(ParseGuid(bad, &guid)) << bad;
    const Guid random = RandomGuid();
    // Byte 7 is the high byte of the third group, which the text shows first. A version 4 GUID
    // therefore has 4 in its high nibble, as 4433 is stored as 33 44.
    EXPECT_EQ(random[7] >> 4, 4);           // version 4
    // The top two bits of byte 8 must be 10.
    EXPECT_EQ(random[8] & 0xC0, 0x80);      // RFC 4122 variant
    EXPECT_NE(RandomGuid(), random);
}

}  // namespace
