// BitLocker volume header recognition: one table of first sectors and what each test says of them.
#include "disk_folder.h"
#include "partition/volume_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Sector = std::vector<std::uint8_t>;

// The caller must keep off plus the byte count within the sector; nothing here checks it.
void PutBytes(Sector& s, std::size_t off, const std::vector<std::uint8_t>& bytes)
{
    std::copy(bytes.begin(), bytes.end(), s.begin() + static_cast<std::ptrdiff_t>(off));
}

// Only the characters are copied, not the terminating zero, so the byte after the text keeps its
// value.
void PutText(Sector& s, std::size_t off, const char* text) { std::memcpy(s.data() + off, text, std::strlen(text)); }

// The bytes that matter of the first sector of bitlk-aes-xts-128 (Windows 7+ form): jump, OEM,
// BPB start, the FAT32 label fields, the identifier GUID at 0xA0, the metadata offsets at 0xB0,
// and the boot signature.
Sector RealWindows7Sector()
{
    Sector s = SignedSector();
    PutBytes(s, 0x00, {0xEB, 0x58, 0x90, 0x2D, 0x46, 0x56, 0x45, 0x2D, 0x46, 0x53, 0x2D, 0x00, 0x02, 0x08, 0x00, 0x00});
    PutBytes(s, 0x10, {0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0x00, 0x00, 0x48, 0x06, 0x00});
    PutBytes(s, 0x20, {0x00, 0x00, 0x00, 0x00, 0xE0, 0x1F, 0x00, 0x00});
    PutText(s, 0x47, "NO NAME    FAT32   ");
    PutBytes(s, 0xA0, {0x3B, 0xD6, 0x67, 0x49, 0x29, 0x2E, 0xD8, 0x4A, 0x83, 0x99, 0xF6, 0xA3, 0x39, 0xE3, 0xD0, 0x01});
    PutBytes(s, 0xB0, {0x00, 0x50, 0x19, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0xC1, 0x02, 0x00, 0x00, 0x00, 0x00});
    return s;
}

// The bytes that matter of the first sector of bitlk-togo-aes-cbc-128 (To Go form).
Sector RealToGoSector()
{
    Sector s = SignedSector();
    PutBytes(s, 0x00, {0xEB, 0x58, 0x90, 0x4D, 0x53, 0x57, 0x49, 0x4E, 0x34, 0x2E, 0x31, 0x00, 0x02, 0x02, 0x21, 0x00});
    PutBytes(s, 0x20, {0x00, 0x20, 0x03, 0x00, 0x1D, 0x03, 0x00, 0x00});
    PutText(s, 0x47, "NO NAME    FAT32   ");
    PutBytes(s, 0x1A8, {0x3B, 0xD6, 0x67, 0x49, 0x29, 0x2E, 0xD8, 0x4A, 0x83, 0x99, 0xF6, 0xA3, 0x39, 0xE3, 0xD0, 0x01});
    return s;
}

// A sector with a jump, an OEM identifier and the boot signature.
Sector Boot(std::uint8_t jump1, const char* oem)
{
    Sector s = SignedSector();
    PutBytes(s, 0, {0xEB, jump1, 0x90});
    PutText(s, 3, oem);
    return s;
}

// The sector is taken by value, so a case can be built from a base sector in one expression
// without changing the base.
Sector With(Sector s, std::size_t off, std::vector<std::uint8_t> bytes)
{
    PutBytes(s, off, bytes);
    return s;
}

// The three flags give the result each recogniser is expected to return for the sector.
struct HeaderCase {
    std::string name;
    Sector sector;
    bool fve52;
    bool fve58;
    bool mswin41;
};

// Lets gtest print a failing case by its name instead of dumping the sector.
std::ostream& operator<<(std::ostream& os, const HeaderCase& c) { return os << c.name; }

// The first five cases are each accepted by exactly one recogniser, and every case after them is
// refused by all three. Most of those change one detail of an accepted form: the case of the OEM
// text, a single OEM byte, the jump, the byte after it, or the last two bytes.
std::vector<HeaderCase> HeaderCases()
{
    return {
        {"RealWindows7Volume", RealWindows7Sector(), false, true, false},
        {"RealToGoVolume", RealToGoSector(), false, false, true},
        {"Vista52Fve", Boot(0x52, "-FVE-FS-"), true, false, false},
        {"Jump58Fve", Boot(0x58, "-FVE-FS-"), false, true, false},
        {"Jump58Mswin41Fat32BootSector", With(Boot(0x58, "MSWIN4.1"), 0x52, {'F', 'A', 'T', '3', '2'}), false, false, true},
        {"Jump52Mswin41", Boot(0x52, "MSWIN4.1"), false, false, false},
        {"NtfsBootSector", Boot(0x52, "NTFS    "), false, false, false},
        {"LowerCaseSignature", Boot(0x52, "-fve-fs-"), false, false, false},
        {"LowerCaseMswin", Boot(0x58, "mswin4.1"), false, false, false},
        {"SignatureWithAZeroByte", With(Boot(0x58, "-FVE-FS-"), 7, {0x00}), false, false, false},
        {"LastOemByteDiffers", With(Boot(0x58, "-FVE-FS-"), 10, {'_'}), false, false, false},
        {"Missing55AA52", With(Boot(0x52, "-FVE-FS-"), 510, {0x00, 0x00}), false, false, false},
        {"Missing55AA58", With(RealWindows7Sector(), 510, {0x00, 0x00}), false, false, false},
        {"Missing55AAMswin", With(RealToGoSector(), 510, {0x55, 0x00}), false, false, false},
        {"SwappedSignature", With(Boot(0x58, "-FVE-FS-"), 510, {0xAA, 0x55}), false, false, false},
        {"OtherJumpTarget", Boot(0x76, "-FVE-FS-"), false, false, false},
        {"NoShortJump", With(Boot(0x58, "-FVE-FS-"), 0, {0xE9}), false, false, false},
        {"NoNopAfterJump", With(Boot(0x52, "-FVE-FS-"), 2, {0x91}), false, false, false},
        {"ZeroSector", Sector(512, 0), false, false, false},
    };
}

class VolumeHeaderTest : public ::testing::TestWithParam<HeaderCase>
{
};

// All three recognisers run on every case, so a sector of one form is also required to fail the
// other two.
TEST_P(VolumeHeaderTest, RecognisesExactlyItsForm)
{
    const HeaderCase& c = GetParam();
    EXPECT_EQ(IsFveHeader52(c.sector.data()), c.fve52);
    EXPECT_EQ(IsFveHeader58(c.sector.data()), c.fve58);
    EXPECT_EQ(IsMswin41Header(c.sector.data()), c.mswin41);
}

// The generator names each test after its case, so case names have to stay unique and usable as
// test names.
INSTANTIATE_TEST_SUITE_P(Sectors, VolumeHeaderTest, ::testing::ValuesIn(HeaderCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(VolumeHeaderFields, SizesAndMetadataFieldsAreUnsignedLittleEndian)
{
    EXPECT_EQ(GetTotalSectors32(RealToGoSector().data()), 204800u);  // 100 MiB
    EXPECT_EQ(GetFveMetadataOffset(RealWindows7Sector().data()), 0x2195000u);

    Sector s = Boot(0x52, "-FVE-FS-");
    // All ones at offset 32 and 40 check that the fields are read unsigned: a signed read would
    // give a negative value, not 4294967295.
    PutLe32(s, 32, 0xFFFFFFFF);
    PutLe64(s, 40, 0xFFFFFFFFFFFFFFFFULL);
    EXPECT_EQ(GetTotalSectors32(s.data()), 4294967295ULL);
    EXPECT_EQ(GetTotalSectors64(s.data()), 0xFFFFFFFFFFFFFFFFULL);
    // Eight different bytes catch a wrong byte order, which all-ones values cannot.
    PutLe64(s, 40, 0x0102030405060708ULL);
    EXPECT_EQ(GetTotalSectors64(s.data()), 0x0102030405060708ULL);
}

TEST(VolumeHeaderFields, MetadataBlockNeedsItsExactSignature)
{
    Sector block(512, 0);
    // The signature goes at offset 0 and the volume size at offset 16.
    PutText(block, 0, "-FVE-FS-");
    PutLe64(block, 16, 104857600);
    EXPECT_TRUE(IsFveMetadataBlock(block.data()));
    EXPECT_EQ(GetFveMetadataVolumeSize(block.data()), 104857600u);
    // Changing only the eighth signature byte is enough to stop the block being recognised.
    block[7] = '_';
    EXPECT_FALSE(IsFveMetadataBlock(block.data()));
}

TEST(TypeCodes, MarkNibbleAndScannerCodes)
{
    // Both scanner codes keep the high nibble of the mark: 0xFB and 0xF7 each masked with 0xF0
    // give 0xF0.
    EXPECT_EQ(BITLOCKER_TYPE_MARK, 0xF0);
    EXPECT_EQ(BITLOCKER_TYPE_FAT, 0xFB);
    EXPECT_EQ(BITLOCKER_TYPE_NTFS, 0xF7);
}

}  // namespace
