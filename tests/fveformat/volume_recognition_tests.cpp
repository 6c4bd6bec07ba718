// BitLocker volume recognition: which first sectors are headers of which form, what size each
// records, and when the metadata they name confirms them; the boot-sector sector-size rule.
#include "disk_folder.h"
#include "fve_fixture.h"
#include "fveformat/boot_sector.h"
#include "fveformat/volume_recognition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace kb::bitlocker;
using namespace fve_fixture;
using Sector = std::vector<std::uint8_t>;

// Callers must keep off plus the byte count within the sector's size.
void PutBytes(Sector& s, std::size_t off, const std::vector<std::uint8_t>& bytes)
{
    std::copy(bytes.begin(), bytes.end(), s.begin() + static_cast<std::ptrdiff_t>(off));
}

// Copies the text without its NUL, so a fixed-width field such as the 8-byte OEM name gets exactly
// the characters given.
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
    // The two 8-byte fields at 0xB0 and 0xB8 are what OffsetsAndTheSizeEachFormRecords expects
    // back as metadataOffsets[0] and [1].
    PutBytes(s, 0xB0, {0x00, 0x50, 0x19, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0xC1, 0x02, 0x00, 0x00, 0x00, 0x00});
    return s;
}

// The bytes that matter of the first sector of bitlk-togo-aes-cbc-128 (To Go form).
Sector RealToGoSector()
{
    Sector s = SignedSector();
    PutBytes(s, 0x00, {0xEB, 0x58, 0x90, 0x4D, 0x53, 0x57, 0x49, 0x4E, 0x34, 0x2E, 0x31, 0x00, 0x02, 0x02, 0x21, 0x00});
    PutBytes(s, 0x10, {0x02});
    PutBytes(s, 0x20, {0x00, 0x20, 0x03, 0x00, 0x1D, 0x03, 0x00, 0x00});
    PutText(s, 0x47, "NO NAME    FAT32   ");
    // The same identifier bytes as the Windows 7 sector, but at 0x1A8 instead of 0xA0; the
    // ToGoGuidWhereWindows7HasIt case relies on that difference.
    PutBytes(s, 0x1A8, {0x3B, 0xD6, 0x67, 0x49, 0x29, 0x2E, 0xD8, 0x4A, 0x83, 0x99, 0xF6, 0xA3, 0x39, 0xE3, 0xD0, 0x01});
    return s;
}

// A sector with a jump, an OEM identifier, 512 bytes per sector and the boot signature.
Sector Boot(std::uint8_t jump1, const char* oem)
{
    // Only the jump, OEM name, sector size and signature are set and every other byte stays zero,
    // so a case built from this has no BitLocker identifier unless With adds one.
    Sector s = SignedSector();
    PutBytes(s, 0, {0xEB, jump1, 0x90});
    PutText(s, 3, oem);
    PutLe16(s, 0x0B, 512);
    return s;
}

// With and WithLe16 take the sector by value and return the changed copy, so one base builder can
// serve many cases.
Sector With(Sector s, std::size_t off, std::vector<std::uint8_t> bytes)
{
    PutBytes(s, off, bytes);
    return s;
}

Sector WithLe16(Sector s, std::size_t off, std::uint16_t v)
{
    PutLe16(s, off, v);
    return s;
}

const Offsets kOffsets = {0x2000, 0x4000, 0x6000};
// A second identifier that, placed at 0xA0 of a Windows 7 header, still yields the Windows 7 form.
const std::vector<std::uint8_t> kConversionGuid = {0x3B, 0x4D, 0xA8, 0x92, 0x80, 0xDD, 0x0E, 0x4D,
                                                   0x9E, 0x4E, 0xB1, 0xE3, 0x28, 0x4E, 0xAE, 0xD8};

// name is also the gtest parameter name, through the lambda given to INSTANTIATE_TEST_SUITE_P, so
// it must be unique and use only letters, digits and underscores.
struct HeaderCase {
    std::string name;
    Sector sector;
    std::optional<VolumeForm> form;
};

std::ostream& operator<<(std::ostream& os, const HeaderCase& c) { return os << c.name; }

std::vector<HeaderCase> HeaderCases()
{
    // LastOemByteDiffers changes byte 10, the last of the eight OEM bytes starting at 3, and
    // LowerCaseSignature shows the name comparison is case-sensitive; 0x55 0x00 at 510 is refused
    // like 0x00 0x00; 256, 8192 and 1536 are refused as sector sizes; and 2^56 sectors × 512 bytes
    // is 2^65, beyond 64 bits.
    return {
        {"RealWindows7Volume", RealWindows7Sector(), VolumeForm::Windows7},
        {"RealToGoVolume", RealToGoSector(), VolumeForm::ToGo},
        {"Vista52Fve", VistaHeader(1000, 8), VolumeForm::Vista},
        {"Windows7WithTheConversionGuid", With(Windows7Header(kOffsets), 0xA0, kConversionGuid), VolumeForm::Windows7},
        {"Windows7With4096ByteSectors", Windows7Header(kOffsets, 4096), VolumeForm::Windows7},
        {"Windows7WithoutItsGuid", With(Windows7Header(kOffsets), 0xA0, {0x00}), std::nullopt},
        {"ToGoWithoutItsGuid", With(ToGoHeader(8, kOffsets), 0x1A8, {0x00}), std::nullopt},
        {"ToGoGuidWhereWindows7HasIt", With(Boot(0x58, "MSWIN4.1"), 0xA0, {0x3B, 0xD6, 0x67, 0x49, 0x29, 0x2E, 0xD8, 0x4A,
                                                                         0x83, 0x99, 0xF6, 0xA3, 0x39, 0xE3, 0xD0, 0x01}),
         std::nullopt},
        {"PlainFat32BootSectorNamedMswin41", With(Boot(0x58, "MSWIN4.1"), 0x52, {'F', 'A', 'T', '3', '2'}), std::nullopt},
        {"Jump52Mswin41", Boot(0x52, "MSWIN4.1"), std::nullopt},
        {"NtfsBootSector", Boot(0x52, "NTFS    "), std::nullopt},
        {"LowerCaseSignature", With(VistaHeader(1000, 8), 3, {'-', 'f', 'v', 'e'}), std::nullopt},
        {"LastOemByteDiffers", With(Windows7Header(kOffsets), 10, {'_'}), std::nullopt},
        {"Missing55AA52", With(VistaHeader(1000, 8), 510, {0x00, 0x00}), std::nullopt},
        {"Missing55AA58", With(RealWindows7Sector(), 510, {0x00, 0x00}), std::nullopt},
        {"Missing55AAMswin", With(RealToGoSector(), 510, {0x55, 0x00}), std::nullopt},
        {"OtherJumpTarget", With(Windows7Header(kOffsets), 1, {0x76}), std::nullopt},
        {"NoShortJump", With(Windows7Header(kOffsets), 0, {0xE9}), std::nullopt},
        {"NoNopAfterJump", With(VistaHeader(1000, 8), 2, {0x91}), std::nullopt},
        {"SectorSize256", WithLe16(Windows7Header(kOffsets), 0x0B, 256), std::nullopt},
        {"SectorSize8192", WithLe16(Windows7Header(kOffsets), 0x0B, 8192), std::nullopt},
        {"SectorSize1536", WithLe16(RealToGoSector(), 0x0B, 1536), std::nullopt},
        {"VistaTotalPassing2To64", VistaHeader(1ULL << 56, 8), std::nullopt},
        {"VistaWithoutSectorsPerCluster", With(VistaHeader(1000, 8), 0x0D, {0x00}), std::nullopt},
        {"ZeroSector", Sector(512, 0), std::nullopt},
    };
}

class VolumeHeaderTest : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(VolumeHeaderTest, RecognisesExactlyItsForm)
{
    const HeaderCase& c = GetParam();
    // Takes a raw pointer to the 512-byte sector and yields a header only when a form is
    // recognised.
    const std::optional<VolumeHeader> header = ParseVolumeHeader(c.sector.data());
    ASSERT_EQ(header.has_value(), c.form.has_value());
    if (header) {
        EXPECT_EQ(header->form, *c.form);
    }
}

INSTANTIATE_TEST_SUITE_P(Sectors, VolumeHeaderTest, ::testing::ValuesIn(HeaderCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(VolumeHeaderFields, OffsetsAndTheSizeEachFormRecords)
{
    const std::optional<VolumeHeader> windows7 = ParseVolumeHeader(RealWindows7Sector().data());
    ASSERT_TRUE(windows7);
    // Both offsets are the values stored at 0xB0 and 0xB8 of RealWindows7Sector.
    EXPECT_EQ(windows7->metadataOffsets[0], 0x2195000u);
    EXPECT_EQ(windows7->metadataOffsets[1], 0x2C1D000u);
    EXPECT_EQ(windows7->headerVolumeSize, 0u);  // only the metadata has it

    const std::optional<VolumeHeader> toGo = ParseVolumeHeader(RealToGoSector().data());
    ASSERT_TRUE(toGo);
    EXPECT_EQ(toGo->headerVolumeSize, 104857600u);  // FAT total 204800 x 512

    // NTFS leaves the backup boot sector out of its total: the volume is one sector longer.
    const std::optional<VolumeHeader> vista = ParseVolumeHeader(VistaHeader(1000000, 8).data());
    ASSERT_TRUE(vista);
    // (1000000 + 1) × 512 = 512000512 bytes.
    EXPECT_EQ(vista->headerVolumeSize, 512000512u);
    // The Vista header's second argument is a sector number, so 8 × 512 = 4096 bytes.
    EXPECT_EQ(vista->metadataOffsets[0], 8u * 512);
    const std::optional<VolumeHeader> vista4k = ParseVolumeHeader(WithLe16(VistaHeader(99, 8), 0x0B, 4096).data());
    ASSERT_TRUE(vista4k);
    // With the sector size patched to 4096, the same rule gives (99 + 1) × 4096 = 409600.
    EXPECT_EQ(vista4k->headerVolumeSize, 100u * 4096);
}

// A volume image in memory, read through the reader that recognition takes.
struct Image {
    std::vector<std::uint8_t> bytes;

    explicit Image(std::size_t size) : bytes(size, 0) {}
    void Put(std::size_t at, const std::vector<std::uint8_t>& data) { std::copy(data.begin(), data.end(), bytes.begin() + at); }
    VolumeReader ReaderFrom(std::uint64_t start) const
    {
        // Offsets are relative to start, the header's position, and the lambda captures this, so
        // the Image must outlive the reader; the check compares start with size − offset instead
        // of adding the two, so offsets near ~0ULL cannot wrap. For example, with 0x10000 bytes,
        // start 0x1000 and offset 0xF000 pass the check, and n is 0.
        return [this, start](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
            if (offset > bytes.size() || start > bytes.size() - offset)
                return 0;
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - start - offset);
            std::memcpy(buffer, bytes.data() + start + offset, n);
            return n;
        };
    }
};

// placed lists byte runs written at their offsets into a zero-filled 0x10000-byte image; headerAt
// is both where the header sector is taken and where the reader starts; typeAndSize is empty when
// no volume should be recognised.
struct RecognitionCase {
    std::string name;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> placed;
    std::uint64_t headerAt;
    std::optional<std::pair<std::uint8_t, std::uint64_t>> typeAndSize;
};

std::ostream& operator<<(std::ostream& os, const RecognitionCase& c) { return os << c.name; }

// Flips the lowest bit of one byte; the cases expect a flip at 0x30 to fail the CRC and a flip at
// 7 to break the signature.
Bytes CorruptedAt(Bytes b, std::size_t at)
{
    b[at] ^= 0x01;
    return b;
}

std::vector<RecognitionCase> RecognitionCases()
{
    // One Windows 7 metadata block listing kOffsets for a 0x8000-byte volume; every case expected
    // as Windows 7 gets type 0xF7 and that size.
    const Bytes block = MetadataBlock({kOffsets, 0x8000});
    const std::pair<std::uint8_t, std::uint64_t> windows7 = {0xF7, 0x8000};
    // HeaderFurtherIn places the block at 0x5000 = 0x1000 + 0x4000, so offsets count from the
    // header. In BackupBootSectorFurtherIn, 3072 = 6 × 512, and from there kOffsets land at
    // 0x2C00, 0x4C00 and 0x6C00, where nothing is placed. The To Go total of 64 sectors gives
    // 32768 bytes, and the Vista NTFS total of 99 plus one gives 51200.
    return {
        {"Windows7SizedByItsMetadata", {{0, Windows7Header(kOffsets)}, {0x2000, block}}, 0, windows7},
        {"OnlyTheThirdCopyLeft", {{0, Windows7Header(kOffsets)}, {0x6000, block}}, 0, windows7},
        {"HeaderFurtherIn", {{0x1000, Windows7Header(kOffsets)}, {0x5000, block}}, 0x1000, windows7},
        {"MetadataOffsetsPointAtNothing", {{0, Windows7Header(kOffsets)}}, 0, std::nullopt},
        {"MetadataOffsetsPastTheEnd", {{0, Windows7Header({1ULL << 40, ~0ULL, ~0ULL - 100})}}, 0, std::nullopt},
        {"MetadataFailsItsCrc", {{0, Windows7Header(kOffsets)}, {0x2000, CorruptedAt(block, 0x30)}}, 0, std::nullopt},
        {"MetadataWithoutItsSignature", {{0, Windows7Header(kOffsets)}, {0x2000, CorruptedAt(block, 7)}}, 0, std::nullopt},
        // A backup boot sector 6 sectors in names the same offsets, which miss from there.
        {"BackupBootSectorFurtherIn", {{0, ToGoHeader(64, kOffsets)}, {3072, ToGoHeader(64, kOffsets)}, {0x2000, block}},
         3072, std::nullopt},
        {"BlockThatListsOtherCopies",
         {{0, Windows7Header(kOffsets)}, {0x2000, MetadataBlock({{0x2200, 0x4000, 0x6000}, 0x8000})}}, 0, std::nullopt},
        {"ToGoSizedByItsFatTotal", {{0, ToGoHeader(64, kOffsets)}, {0x4000, block}}, 0, std::make_pair(std::uint8_t{0xFB}, std::uint64_t{64 * 512})},
        {"VistaSizedByItsNtfsTotal",
         {{0, VistaHeader(99, 16)}, {16 * 512, MetadataBlock({{16 * 512, 0x4000, 0x6000}, 0x8000, 0, 0, 1})}}, 0,
         std::make_pair(std::uint8_t{0xFB}, std::uint64_t{100 * 512})},
    };
}

class RecognitionTest : public ::testing::TestWithParam<RecognitionCase>
{
};

TEST_P(RecognitionTest, CountsAHeaderOnlyWithItsMetadata)
{
    const RecognitionCase& c = GetParam();
    Image image(0x10000);
    for (const auto& [at, bytes] : c.placed)
        image.Put(at, bytes);
    const std::optional<RecognisedVolume> volume =
        RecogniseVolumeHeader(image.bytes.data() + c.headerAt, image.ReaderFrom(c.headerAt));
    ASSERT_EQ(volume.has_value(), c.typeAndSize.has_value());
    if (volume) {
        EXPECT_EQ(volume->typeCode, c.typeAndSize->first);
        EXPECT_EQ(volume->size, c.typeAndSize->second);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, RecognitionTest, ::testing::ValuesIn(RecognitionCases()),
                         [](const ::testing::TestParamInfo<RecognitionCase>& info) { return info.param.name; });

// NTFS and the short-jump FAT sectors return the 16-bit value at 0x0B; a near jump 0xE9 is
// accepted with byte 2 zero; exFAT leaves 0x0B zero and gives 2^12 = 4096 from the shift at 0x6C;
// ReFS, with "FSRS" at 0x10, returns the 32-bit value at 0x20.
TEST(BootSectorBytesPerSector, StatedSizeOfEachFileSystem)
{
    Sector ntfs = WithLe16(Boot(0x52, "NTFS    "), 0x0B, 4096);
    EXPECT_EQ(BootSectorBytesPerSector(ntfs.data()), 4096u);
    EXPECT_EQ(BootSectorBytesPerSector(Boot(0x3C, "MSDOS5.0").data()), 512u);
    Sector e9 = Boot(0x00, "MSDOS5.0");
    e9[0] = 0xE9;
    e9[2] = 0x00;
    EXPECT_EQ(BootSectorBytesPerSector(e9.data()), 512u);
    Sector exfat = WithLe16(Boot(0x76, "EXFAT   "), 0x0B, 0);
    exfat[0x6C] = 12;
    EXPECT_EQ(BootSectorBytesPerSector(exfat.data()), 4096u);
    Sector refs(512, 0);
    std::memcpy(refs.data() + 3, "ReFS\0\0\0\0", 8);
    std::memcpy(refs.data() + 0x10, "FSRS", 4);
    PutLe32(refs, 0x20, 512);
    EXPECT_EQ(BootSectorBytesPerSector(refs.data()), 512u);

    // Zero means no sector size: the 0x55 signature byte cleared, a short jump without 0x90 after
    // it, a stated 3000 bytes, an exFAT shift of 13 (8192), or an all-zero sector.
    EXPECT_EQ(BootSectorBytesPerSector(With(ntfs, 510, {0x00}).data()), 0u);
    EXPECT_EQ(BootSectorBytesPerSector(With(ntfs, 2, {0x00}).data()), 0u);
    EXPECT_EQ(BootSectorBytesPerSector(WithLe16(ntfs, 0x0B, 3000).data()), 0u);
    exfat[0x6C] = 13;
    EXPECT_EQ(BootSectorBytesPerSector(exfat.data()), 0u);
    EXPECT_EQ(BootSectorBytesPerSector(Sector(512, 0).data()), 0u);
}

TEST(TypeCodes, MarkNibbleAndScannerCodes)
{
    // 0xF0 is the high nibble shared by 0xFB, the code the To Go and Vista cases expect, and 0xF7,
    // the code the Windows 7 cases expect.
    EXPECT_EQ(BITLOCKER_TYPE_MARK, 0xF0);
    EXPECT_EQ(BITLOCKER_TYPE_FAT, 0xFB);
    EXPECT_EQ(BITLOCKER_TYPE_NTFS, 0xF7);
}

}  // namespace
