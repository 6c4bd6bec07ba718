// Random-access reads of a decrypted image must give exactly the bytes of a whole decryption,
// wherever they start and end, and must fail rather than hand out zeros for unreadable sectors.
#include "bitlocker/decrypt_run.h"
#include "bitlocker/disk_library.h"
#include "bitlocker/volume_image_reader.h"
#include "bitlocker/volume_unlock.h"
#include "failing_source.h"
#include "real_volumes.h"
#include "tests/bitlocker_synth/hex_text.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/synthetic_volume.h"
#include "volume_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

using namespace kb::bitlocker;
using kb::synth::ScratchFolder;

namespace {

// The argument vector of a run; the output argument names nothing that is written.
long long OpenReader(VolumeImageReader* reader, const std::vector<std::string>& args)
{
    // Builds a null-terminated argv of pointers into the strings of args; argc counts only the
    // real arguments, not the trailing null.
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    RunProgress progress;
    // Passes back Open's result code unchanged, so callers can expect either kResultDone or
    // kResultWrongPassword.
    return reader->Open(static_cast<int>(args.size()), argv.data(), progress);
}

// Says where a read through the reader first differs from the whole image.
std::string CompareRange(VolumeImageReader& reader, const std::string& wholeImage, std::uint64_t offset,
                         std::size_t size)
{
    // The expected count is clipped at the image end. For a 1000-byte image, a read of 100 at 950
    // must return 50, and a read at 1000 or beyond must return 0.
    const std::uint64_t imageSize = FileSize(wholeImage);
    const std::size_t expectedCount =
        offset >= imageSize ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, imageSize - offset));
    // The buffer holds one byte more than is asked for and is filled with 0xA5, so stray writes by
    // the reader leave a visible mark.
    std::vector<std::uint8_t> got(size + 1, 0xA5);
    const long long count = reader.Read(offset, got.data(), size);
    // A wrong count, including a negative error code, is reported before any bytes are compared.
    if (count != static_cast<long long>(expectedCount))
        return "read of " + std::to_string(size) + " at " + std::to_string(offset) + " gave " + std::to_string(count) +
               ", not " + std::to_string(expectedCount);
    // The byte at got[size] catches writes past the caller's buffer. The byte at
    // got[expectedCount] catches a clipped read that still filled bytes beyond the count it
    // returned.
    if (got[size] != 0xA5 || (expectedCount < size && got[expectedCount] != 0xA5))
        return "read at " + std::to_string(offset) + " wrote past the bytes it returned";
    // The reference bytes come straight from the wholly decrypted file, at the same offset and
    // with the clipped length.
    const std::vector<std::uint8_t> expected = ReadFileBytes(wholeImage, offset, expectedCount);
    // The comparison runs over the expected length only; got has size + 1 elements, which is at
    // least expectedCount, so the second range is long enough.
    const auto [a, b] = std::mismatch(expected.begin(), expected.end(), got.begin());
    if (a == expected.end())
        return {};
    // The report shows up to 16 bytes from the first difference on each side, never more than is
    // left of the expected range.
    const std::size_t at = static_cast<std::size_t>(a - expected.begin());
    return "read at " + std::to_string(offset) + " differs at image byte " + std::to_string(offset + at) + ": " +
           kb::synth::HexText(&*b, std::min<std::size_t>(16, expectedCount - at)) + " instead of " +
           kb::synth::HexText(&*a, std::min<std::size_t>(16, expectedCount - at));
}

// Ranges that start and end inside sectors, across sector boundaries, and at and past the end.
void ExpectRangesMatch(VolumeImageReader& reader, const std::string& wholeImage, std::uint32_t sectorSize)
{
    // A size mismatch returns from this helper at once, because ASSERT in a void function only
    // leaves that function; none of the ranges are then checked.
    const std::uint64_t size = FileSize(wholeImage);
    ASSERT_EQ(reader.Size(), size);
    // With 512-byte sectors, {511, 2} straddles the first boundary, and {1543, 2571} starts and
    // ends mid-sector. The last four entries cross or start at the end: {size - 515, 1024} must
    // return 515 bytes, and the reads at size and size + 4096 must return 0.
    const struct {
        std::uint64_t offset;
        std::size_t size;
    } ranges[] = {
        {0, 1},
        {0, sectorSize},
        {sectorSize - 1, 2},
        {1, 3 * sectorSize},
        {3 * sectorSize + 7, 5 * sectorSize + 11},
        {size / 2 - 3, 4096 + 5},
        {size - 1, 1},
        {size - 1, 100},
        {size - sectorSize - 3, 2 * sectorSize},
        {size, 10},
        {size + 4096, 1},
    };
    // EXPECT lets every failing range be reported, not only the first.
    for (const auto& range : ranges)
        EXPECT_EQ(CompareRange(reader, wholeImage, range.offset, range.size), "");
    // The whole image in steps that are no divisor of any region's offset: every boundary
    // (relocated header, metadata copies, the end of the encryption) falls inside some read.
    const std::size_t step = 300007;
    // The last read usually runs past the end and is clipped by CompareRange. ASSERT stops at the
    // first differing chunk so one fault does not flood the log.
    for (std::uint64_t at = 0; at < size; at += step) {
        const std::string difference = CompareRange(reader, wholeImage, at, step);
        ASSERT_EQ(difference, "");
    }
}

class RealVolumeReads : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RealVolumeReads, EqualTheWholeDecryption)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const TestVolume& info = RealVolumes::Get().Info(GetParam());
    const std::string& source = RealVolumes::Get().Image(GetParam());
    ScratchFolder scratch;
    const std::string whole = scratch / "whole.img";
    // One argument vector drives both the whole decryption and the reader, so both use the same
    // source, offset 0 and recovery password.
    const std::vector<std::string> args = {"disk", "-V", source, "-o", "0", "-p" + info.recoveryPassword, whole};
    {
        std::vector<const char*> argv;
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
        RunProgress progress;
        ASSERT_EQ(RunDecryption(static_cast<int>(args.size()), argv.data(), 0, progress), kResultDone);
        // Checking the reference file against the known hash first means a later mismatch points
        // at the reader, not at a wrong reference image.
        ASSERT_EQ(FileSha256(whole), info.sha256);
    }
    VolumeImageReader reader;
    ASSERT_EQ(OpenReader(&reader, args), kResultDone);
    ExpectRangesMatch(reader, whole, 512);
}

// Makes one instance for each name in kRealVolumeNames.
INSTANTIATE_TEST_SUITE_P(AllMethods, RealVolumeReads, ::testing::ValuesIn(kRealVolumeNames));

// Volume 0 is opened with volume 1's recovery password, which must give kResultWrongPassword.
TEST(VolumeImageReaderOpen, RefusesAWrongPasswordAsADecryptionDoes)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string& source = RealVolumes::Get().Image(kRealVolumeNames[0]);
    const std::string otherPassword = RealVolumes::Get().Info(kRealVolumeNames[1]).recoveryPassword;
    VolumeImageReader reader;
    EXPECT_EQ(OpenReader(&reader, {"disk", "-V", source, "-p" + otherPassword, "volume.img"}), kResultWrongPassword);
    // After a failed Open, the reader reports size 0 and a read returns 0 bytes instead of data or
    // an error.
    EXPECT_EQ(reader.Size(), 0u);
    std::uint8_t byte = 0;
    EXPECT_EQ(reader.Read(0, &byte, 1), 0);
}

// Kinds of volume the real ones do not cover, against the synthetic writer's expected image.
struct SyntheticCase {
    const char* name;
    kb::synth::VolumeForm form;
    // One of the kAes… method constants passed to the synthetic writer.
    std::uint16_t method;
    std::uint32_t sectorSize;
    std::uint64_t encryptedSize;  // 0: whole volume
    bool headerless;              // the first sector overwritten; opened from a metadata copy
    // Byte offset of the volume inside the image file, passed as -o.
    std::uint64_t imageOffset;
};

// Lets gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const SyntheticCase& c, std::ostream* os) { *os << c.name; }

class SyntheticVolumeReads : public ::testing::TestWithParam<SyntheticCase>
{
};

TEST_P(SyntheticVolumeReads, EqualTheExpectedImage)
{
    const SyntheticCase& c = GetParam();
    ScratchFolder scratch;
    const std::string password = kb::synth::MakeRecoveryPassword(23);
    kb::synth::SyntheticVolumeSettings settings;
    settings.form = c.form;
    settings.method = c.method;
    settings.sectorSize = c.sectorSize;
    // A 6 MiB volume (6 << 20 = 6291456 bytes); the partly encrypted cases below size their
    // encrypted part as fractions of it.
    settings.volumeSize = 6u << 20;
    settings.encryptedSize = c.encryptedSize;
    settings.imageOffset = c.imageOffset;
    settings.protectors = {kb::synth::Protector::Recovery(password)};
    const std::string image = scratch / "volume.img", expected = scratch / "expected.img";
    // Writes the encrypted image and the expected decrypted image. The returned layout supplies
    // the metadata offsets used below.
    const kb::synth::SyntheticVolume written = kb::synth::WriteSyntheticVolume(settings, image, expected);
    std::vector<std::string> args = {"disk", "-V", image, "-o", std::to_string(c.imageOffset)};
    if (c.headerless) {
        // Zeroing one sector at the volume start destroys its boot sector. The -m value is then an
        // absolute image offset: imageOffset plus the volume-relative offset of the second
        // metadata copy.
        WriteFileBytes(image, c.imageOffset, std::vector<std::uint8_t>(c.sectorSize, 0));
        args.insert(args.end(), {"-m", std::to_string(c.imageOffset + written.layout.metadataOffsets[1])});
    }
    args.insert(args.end(), {"-p" + password, "volume.img"});
    VolumeImageReader reader;
    ASSERT_EQ(OpenReader(&reader, args), kResultDone);
    // Passes the case's own sector size, so the boundary ranges follow 4096-byte sectors where the
    // case uses them.
    ExpectRangesMatch(reader, expected, c.sectorSize);
}

using kb::synth::VolumeForm;
// PartlyEncrypted encrypts 3932160 bytes, five eighths of the volume. PartlyEncrypted4k encrypts
// 2359296 + 4096 bytes. HeaderlessInsideADisk starts 1 MiB into the image file.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SyntheticVolumeReads,
    ::testing::Values(SyntheticCase{"Xts4kSectors", VolumeForm::Windows7, kAes128Xts, 4096, 0, false, 0},
                      SyntheticCase{"Elephant4kSectors", VolumeForm::Windows7, kAes128CbcElephant, 4096, 0, false, 0},
                      SyntheticCase{"PartlyEncrypted", VolumeForm::Windows7, kAes128Xts, 512, (6u << 20) / 8 * 5,
                                    false, 0},
                      SyntheticCase{"PartlyEncrypted4k", VolumeForm::Windows7, kAes256Cbc, 4096,
                                    (6u << 20) / 8 * 3 + 4096, false, 0},
                      SyntheticCase{"HeaderlessInsideADisk", VolumeForm::Windows7, kAes256Xts, 512, 0, true, 1u << 20},
                      SyntheticCase{"Vista", VolumeForm::Vista, kAes128CbcElephant, 512, 0, false, 0},
                      SyntheticCase{"ToGo", VolumeForm::ToGo, kAes128Cbc, 512, 0, false, 0}),
    [](const ::testing::TestParamInfo<SyntheticCase>& info) { return std::string(info.param.name); });

// A read that touches a sector the source cannot give fails with EIO; its neighbours read.
TEST(VolumeImageReaderErrors, AReadTouchingAnUnreadableSectorFailsAndItsNeighboursDoNot)
{
    ScratchFolder scratch;
    const std::string password = kb::synth::MakeRecoveryPassword(24);
    kb::synth::SyntheticVolumeSettings settings;
    settings.protectors = {kb::synth::Protector::Recovery(password)};
    const std::string image = scratch / "volume.img", expected = scratch / "expected.img";
    kb::synth::WriteSyntheticVolume(settings, image, expected);

    // One sector of encrypted data, and one of the third metadata copy (at 3 MiB), which is
    // zeros in the image and never read.
    constexpr std::uint64_t kBad = 5u << 19;
    constexpr std::uint64_t kBadInMetadata = (3u << 20) + 4096;
    // A raw pointer is kept because ownership moves into the volume and then into the reader; it
    // is used only while the reader holds the volume.
    auto source = std::make_unique<FailingSource>(image);
    FailingSource* failing = source.get();
    auto volume = std::make_unique<BitLockerVolume>();
    ASSERT_EQ(volume->Open(std::move(source), 0), kResultDone);
    Credentials credentials;
    {
        RunArguments arguments;
        arguments.hasRecoveryPassword = true;
        arguments.recoveryPassword = password;
        ASSERT_EQ(TakeCredentials(&arguments, &credentials), kResultDone);
    }
    ASSERT_EQ(volume->Unlock(credentials, 2), kResultDone);
    // The failures are armed only after Open and Unlock, so those steps read every sector
    // normally.
    failing->Fail(kBad, 512);
    failing->Fail(kBadInMetadata, 512);
    VolumeImageReader reader;
    // The reader takes the unlocked volume directly instead of parsing an argument vector.
    reader.Use(std::move(volume));

    const struct {
        std::uint64_t offset;
        std::size_t size;
        bool fails;
    } reads[] = {
        {kBad, 1, true},
        {kBad + 511, 1, true},
        {kBad - 1, 2, true},
        {kBad - (1u << 20), 2u << 20, true},
        {kBad - 512, 512, false},
        {kBad + 512, 512, false},
        {kBad - 4096, 4096, false},
        {kBadInMetadata - 1000, 2000, false},
    };
    for (const auto& read : reads) {
        std::vector<std::uint8_t> buffer(read.size);
        if (read.fails)
            EXPECT_EQ(reader.Read(read.offset, buffer.data(), read.size), -EIO) << "at " << read.offset;
        else
            EXPECT_EQ(CompareRange(reader, expected, read.offset, read.size), "");
    }
}

}  // namespace
