// The real Windows volumes, opened and decrypted through the core API.
#include "bitlocker/bitlocker_volume.h"
#include "base/crc32.h"
#include "bitlocker/key_stretch.h"
#include "bitlocker/recovery_password.h"
#include "failing_source.h"
#include "real_volumes.h"
#include "volume_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <stdexcept>

using namespace kb::bitlocker;
using kb::Crc32;
using kb::synth::ScratchFolder;

namespace {

Credentials RecoveryCredentials(const std::string& password)
{
    Credentials credentials;
    credentials.protection = kProtectionRecoveryPassword;
    credentials.initialKey = RecoveryPasswordInitialKey(ParseRecoveryPassword(password));
    return credentials;
}

Credentials UserCredentials(const std::string& password)
{
    Credentials credentials;
    credentials.protection = kProtectionUserPassword;
    credentials.initialKey = UserPasswordInitialKey(password);
    return credentials;
}

// SHA-256 of the whole decrypted image, read through BitLockerVolume::Read in odd-sized steps.
std::string ImageSha256(BitLockerVolume& volume)
{
    Sha256Text sha;
    const std::size_t step = 3u << 20;  // not a divisor of the metadata or relocated offsets
    std::vector<std::uint8_t> buffer(step);
    bool ok = true;
    for (std::uint64_t offset = 0; ok && offset < volume.Size(); offset += step) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(step, volume.Size() - offset));
        ok = volume.Read(offset, buffer.data(), size);
        sha.Update(buffer.data(), size);
    }
    return ok ? sha.Finish() : "read failed";
}

class RealVolumeTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RealVolumeTest, RecoveryPasswordGivesTheReferenceImage)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const TestVolume& info = RealVolumes::Get().Info(GetParam());
    BitLockerVolume volume;
    ASSERT_EQ(volume.Open(RealVolumes::Get().Image(GetParam()), 0), kResultDone);
    ASSERT_EQ(volume.Unlock(RecoveryCredentials(info.recoveryPassword), 2), kResultDone);
    EXPECT_EQ(volume.Size(), FileSize(RealVolumes::Get().Image(GetParam())));
    EXPECT_EQ(ImageSha256(volume), info.sha256);
}

TEST_P(RealVolumeTest, UserPasswordGivesTheReferenceImage)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const TestVolume& info = RealVolumes::Get().Info(GetParam());
    BitLockerVolume volume;
    ASSERT_EQ(volume.Open(RealVolumes::Get().Image(GetParam()), 0), kResultDone);
    ASSERT_EQ(volume.Unlock(UserCredentials(info.userPassword), 1), kResultDone);
    EXPECT_EQ(ImageSha256(volume), info.sha256);
}

INSTANTIATE_TEST_SUITE_P(AllMethods, RealVolumeTest, ::testing::ValuesIn(kRealVolumeNames));

// Layout of the AES-128-CBC sample: metadata copies and the relocated boot sectors.
constexpr const char* kCbcVolume = "bitlk-aes-cbc-128";
constexpr std::uint64_t kCbcCopies[3] = {0x2195000, 0x2c1d000, 0x373a000};
constexpr std::uint64_t kCbcRelocated = 0x21a5000;

// Opens and unlocks with the volume's recovery password; the first failure code, or done.
int OpenAndUnlock(BitLockerVolume& volume, const std::string& path, std::uint64_t offset = 0)
{
    const int opened = volume.Open(path, offset);
    if (opened != kResultDone)
        return opened;
    return volume.Unlock(RecoveryCredentials(RealVolumes::Get().Info(kCbcVolume).recoveryPassword), 2);
}

// A private copy of a real volume that a test may damage.
std::string CopyOfVolume(const ScratchFolder& scratch, const std::string& name)
{
    const std::string copy = scratch / (name + ".img");
    const std::string command = "cp --sparse=always '" + RealVolumes::Get().Image(name) + "' '" + copy + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("cannot copy " + name);
    return copy;
}

std::uint16_t ReadLe16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Puts the CRC-32 of the validation block back after a copy's covered bytes were changed.
void RefreshCrc(const std::string& path, std::uint64_t copy)
{
    std::vector<std::uint8_t> block = ReadFileBytes(path, copy, 0x10000);
    const std::size_t covered = ReadLe16(block, 8) * 16u;
    if (covered + 8 > block.size())
        return;  // a size field made to point past the region: there is no CRC to refresh
    const std::uint32_t crc = Crc32(block.data(), covered);
    WriteFileBytes(path, copy + covered + 4,
                   {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                    static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)});
}

// A private copy of the AES-128-CBC sample, changed in one way by apply.
struct Damage {
    const char* name;
    std::function<void(const std::string& path)> apply;
    int expected;  // done means: decrypts to the reference image all the same, from another copy
};

// Nine bytes of the description entry of the given copies, as on a real damaged volume (block
// +0x78..+0x80); made CRC-clean when asked, so that only the SHA-256 can catch it.
std::function<void(const std::string&)> DescriptionDamaged(std::vector<int> copies, bool crcStillMatches)
{
    return [=](const std::string& path) {
        for (int k : copies) {
            WriteFileBytes(path, kCbcCopies[k] + 0x78, std::vector<std::uint8_t>(9, 0x5A));
            if (crcStillMatches)
                RefreshCrc(path, kCbcCopies[k]);
        }
    };
}

// Bytes written over every metadata copy (block-relative), CRC made to match again.
std::function<void(const std::string&)> EveryCopyHas(std::uint64_t blockOffset, std::vector<std::uint8_t> bytes)
{
    return [=](const std::string& path) {
        for (std::uint64_t copy : kCbcCopies) {
            WriteFileBytes(path, copy + blockOffset, bytes);
            RefreshCrc(path, copy);
        }
    };
}

std::function<void(const std::string&)> TruncatedTo(std::uint64_t size)
{
    return [=](const std::string& path) { TruncateFile(path, size); };
}

class DamagedVolumeTest : public ::testing::TestWithParam<Damage>
{
};

TEST_P(DamagedVolumeTest, DecryptsFromAnIntactCopyOrFailsClearly)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    ScratchFolder scratch;
    const std::string path = CopyOfVolume(scratch, kCbcVolume);
    GetParam().apply(path);
    BitLockerVolume volume;
    ASSERT_EQ(OpenAndUnlock(volume, path), GetParam().expected);
    if (GetParam().expected == kResultDone) {
        EXPECT_EQ(ImageSha256(volume), RealVolumes::Get().Info(kCbcVolume).sha256);
    }
}

const std::vector<std::uint8_t> kAllOnes8(8, 0xFF);

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedVolumeTest,
    ::testing::Values(
        Damage{"copies1and2_badCrc_fallsBackToCopy3", DescriptionDamaged({0, 1}, false), kResultDone},
        Damage{"copy1_crcOk_sha256Bad_fallsBackToCopy2", DescriptionDamaged({0}, true), kResultDone},
        Damage{"allCopies_badCrc", DescriptionDamaged({0, 1, 2}, false), kResultNotBitLocker},
        Damage{"allCopies_crcOk_sha256Bad", DescriptionDamaged({0, 1, 2}, true), kResultNotBitLocker},
        // The first entry follows the 64-byte block header and the 48-byte metadata header.
        Damage{"firstEntrySizeBelow8", EveryCopyHas(112, {4, 0}), kResultNoProtector},
        Damage{"firstEntrySizePastTheEnd", EveryCopyHas(112, {0xFF, 0xFF}), kResultNoProtector},
        Damage{"metadataSizeNear4G", EveryCopyHas(64, {0xFF, 0xFF, 0xFF, 0xFF}), kResultNotBitLocker},
        Damage{"coveredSizePastTheRegion", EveryCopyHas(8, {0xFF, 0xFF}), kResultNotBitLocker},
        Damage{"encryptedSizeNear2to64", EveryCopyHas(16, kAllOnes8), kResultNotBitLocker},
        Damage{"relocatedOffsetNear2to64", EveryCopyHas(56, kAllOnes8), kResultNotBitLocker},
        Damage{"truncated_beforeEveryCopy", TruncatedTo(1u << 20), kResultNotBitLocker},
        Damage{"truncated_shorterThanABootSector", TruncatedTo(100), kResultNotBitLocker}),
    [](const auto& info) { return std::string(info.param.name); });

// A source that cannot be read everywhere, or ends before the volume: the image as a run writes
// it, read past what fails, and what it lists as not read.
struct Unreadable {
    const char* name;
    std::uint64_t truncatedTo;  // 0: whole
    std::vector<FailingSource::Failure> failures;
    int opened;                                 // Open()'s result
    std::vector<kb::salvage::ByteRange> notRead;  // zeros in the image, the rest as the reference
    int unlocked = kResultDone;                 // Unlock()'s result
    std::vector<std::uint8_t> bytesPerSector = {};  // written over the header's field when given
};

class UnreadableVolumeTest : public ::testing::TestWithParam<Unreadable>
{
};

constexpr std::uint64_t kCbcSize = 100ull << 20;
constexpr std::uint64_t kMetadataRegion = 0x10000;

// SHA-256 of the reference image with the given ranges zeroed.
std::string ReferenceSha256Without(const std::vector<kb::salvage::ByteRange>& zeroed)
{
    BitLockerVolume volume;
    if (OpenAndUnlock(volume, RealVolumes::Get().Image(kCbcVolume)) != kResultDone)
        return "reference not opened";
    Sha256Text sha;
    std::vector<std::uint8_t> buffer(1u << 20);
    for (std::uint64_t offset = 0; offset < volume.Size(); offset += buffer.size()) {
        if (!volume.Read(offset, buffer.data(), buffer.size()))
            return "reference not read";
        for (const auto& range : zeroed)
            for (std::uint64_t k = std::max(offset, range.offset); k < std::min(offset + buffer.size(), range.End()); ++k)
                buffer[k - offset] = 0;
        sha.Update(buffer.data(), buffer.size());
    }
    return sha.Finish();
}

TEST_P(UnreadableVolumeTest, ZerosExactlyWhatCouldNotBeRead)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    ScratchFolder scratch;
    const std::string path = CopyOfVolume(scratch, kCbcVolume);
    if (GetParam().truncatedTo != 0)
        TruncateFile(path, GetParam().truncatedTo);
    if (!GetParam().bytesPerSector.empty())
        WriteFileBytes(path, 0x0B, GetParam().bytesPerSector);
    auto source = std::make_unique<FailingSource>(path);
    FailingSource& failing = *source;
    for (const auto& failure : GetParam().failures)
        failing.Fail(failure.offset, failure.length, failure.error);
    BitLockerVolume volume;
    ASSERT_EQ(volume.Open(std::move(source), 0), GetParam().opened);
    if (GetParam().opened != kResultDone)
        return;
    ASSERT_EQ(volume.Unlock(RecoveryCredentials(RealVolumes::Get().Info(kCbcVolume).recoveryPassword), 2),
              GetParam().unlocked);
    if (GetParam().unlocked != kResultDone)
        return;
    ASSERT_EQ(volume.Size(), kCbcSize);
    EXPECT_GT(failing.Reads(), 0u);

    kb::salvage::SalvagingReader reader(volume.Source().Sectors(), kb::salvage::DecryptionRules());
    std::vector<kb::salvage::ByteRange> notRead;
    Sha256Text sha;
    std::vector<std::uint8_t> buffer(3u << 20);
    for (std::uint64_t offset = 0; offset < volume.Size(); offset += buffer.size()) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), volume.Size() - offset));
        const kb::salvage::SalvagedRead read = volume.ReadStored(offset, buffer.data(), size, reader);
        ASSERT_TRUE(volume.Decrypt(offset, buffer.data(), size, read.notRead));
        sha.Update(buffer.data(), size);
        for (const auto& range : read.notRead) {
            if (!notRead.empty() && notRead.back().End() == range.offset)
                notRead.back().length += range.length;
            else
                notRead.push_back(range);
        }
    }
    EXPECT_EQ(notRead, GetParam().notRead);
    EXPECT_EQ(sha.Finish(), ReferenceSha256Without(GetParam().notRead));
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, UnreadableVolumeTest,
    ::testing::Values(
        Unreadable{"oneDataSector", 0, {{0x1000200, 512, EIO}}, kResultDone, {{0x1000200, 512}}},
        Unreadable{"twoRunsOfSectors", 0, {{0x800000 - 1024, 2048, EIO}, {0x5000000, 4096, EIO}}, kResultDone,
                   {{0x800000 - 1024, 2048}, {0x5000000, 4096}}},
        // The next copy is used, and the regions that are zeros in the image are not even read.
        Unreadable{"firstMetadataCopy", 0, {{kCbcCopies[0] + 0x200, 0x2000, EIO}}, kResultDone, {}},
        Unreadable{"everyMetadataCopy", 0,
                   {{kCbcCopies[0], 512, EIO}, {kCbcCopies[1], 512, EIO}, {kCbcCopies[2], 512, EIO}},
                   kResultNotBitLocker, {}},
        Unreadable{"headerSector", 0, {{0, 512, EIO}}, kResultReadError, {}},
        // The image's first sectors come from the relocated header: where it cannot be read they
        // are zeros, the header read vouching for the sector size.
        Unreadable{"relocatedFirstSector", 0, {{kCbcRelocated, 512, EIO}}, kResultDone, {{0, 512}}},
        Unreadable{"relocatedThirdAndFourthSectors", 0, {{kCbcRelocated + 1024, 1024, EIO}}, kResultDone, {{1024, 1024}}},
        Unreadable{"wholeRelocatedHeader", 0, {{kCbcRelocated, 0x2000, EIO}}, kResultDone, {{0, 0x2000}}},
        // Without a header nothing vouches for the sector size: no image.
        Unreadable{"relocatedFirstSectorAndNoHeader", 0, {{kCbcRelocated, 512, EIO}}, kResultDone, {},
                   kResultReadError, {0, 0}},
        // The volume's own first sectors (the BitLocker header) are not part of the image.
        Unreadable{"volumeSectorsAfterTheHeader", 0, {{512, 0x1E00, EIO}}, kResultDone, {}},
        Unreadable{"cutShortAfterEveryCopy", 0x3800000, {}, kResultDone, {{0x3800000, kCbcSize - 0x3800000}}},
        // The rest of the third copy's region is zeros in the image anyway.
        Unreadable{"cutShortInsideTheThirdCopy", 0x3740000, {}, kResultDone,
                   {{kCbcCopies[2] + kMetadataRegion, kCbcSize - kCbcCopies[2] - kMetadataRegion}}},
        Unreadable{"cutShortByOneByte", kCbcSize - 1, {}, kResultDone, {{kCbcSize - 512, 512}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BootSectorDamage {
    const char* name;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    int expected;  // a header that is no longer one: the volume is taken from its intact metadata
};

class BootSectorTest : public ::testing::TestWithParam<BootSectorDamage>
{
};

TEST_P(BootSectorTest, IsTakenOnlyWhereItsMetadataIs)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    ScratchFolder scratch;
    const std::string path = CopyOfVolume(scratch, kCbcVolume);
    WriteFileBytes(path, GetParam().at, GetParam().bytes);
    BitLockerVolume volume;
    EXPECT_EQ(volume.Open(path, 0), GetParam().expected);
}

std::vector<std::uint8_t> ThreeOffsets(std::uint64_t value)
{
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Header, BootSectorTest,
    ::testing::Values(BootSectorDamage{"metadataOffsetsNear2to64", 0xB0, ThreeOffsets(0xFFFFFFFFFFFFFE00ull), kResultNotBitLocker},
                      BootSectorDamage{"metadataOffsetsPastTheSource", 0xB0, ThreeOffsets(100ull << 20), kResultNotBitLocker},
                      BootSectorDamage{"bytesPerSectorZero", 0x0B, {0, 0}, kResultDone},
                      BootSectorDamage{"noBootSignature", 0x1FE, {0, 0}, kResultDone},
                      BootSectorDamage{"oemNotFve", 3, {'N', 'T', 'F', 'S'}, kResultDone}),
    [](const auto& info) { return std::string(info.param.name); });

// A header whose bytes-per-sector field was damaged to another allowed size: the image is still
// the right one, found by trying the sizes until the first sector decrypts to a boot sector of
// that size; never a wrong image reported as done.
struct SectorSizeCase {
    const char* volume;
    std::uint16_t bytesPerSector;
};

class DamagedSectorSizeTest : public ::testing::TestWithParam<SectorSizeCase>
{
};

TEST_P(DamagedSectorSizeTest, GivesTheReferenceImage)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const TestVolume& info = RealVolumes::Get().Info(GetParam().volume);
    ScratchFolder scratch;
    const std::string path = CopyOfVolume(scratch, GetParam().volume);
    const std::uint16_t bps = GetParam().bytesPerSector;
    WriteFileBytes(path, 0x0B, {static_cast<std::uint8_t>(bps), static_cast<std::uint8_t>(bps >> 8)});
    BitLockerVolume volume;
    ASSERT_EQ(volume.Open(path, 0), kResultDone);
    ASSERT_EQ(volume.Unlock(RecoveryCredentials(info.recoveryPassword), 2), kResultDone);
    EXPECT_EQ(volume.Size(), FileSize(RealVolumes::Get().Image(GetParam().volume)));
    EXPECT_EQ(ImageSha256(volume), info.sha256);
}

std::vector<SectorSizeCase> EveryOtherSectorSize()
{
    std::vector<SectorSizeCase> cases;
    for (const char* name : kRealVolumeNames)
        for (const std::uint16_t bps : {1024, 2048, 4096})
            cases.push_back({name, bps});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RealVolumes, DamagedSectorSizeTest, ::testing::ValuesIn(EveryOtherSectorSize()),
                         [](const auto& info) {
                             std::string name = std::string(info.param.volume) + "_" + std::to_string(info.param.bytesPerSector);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(RealVolumeFirstSector, NoBootSectorAtAnySizeFailsClearly)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    // The relocated boot sectors zeroed: they decrypt to noise whatever the sector size.
    ScratchFolder scratch;
    const std::string path = CopyOfVolume(scratch, kCbcVolume);
    WriteFileBytes(path, kCbcRelocated, std::vector<std::uint8_t>(0x2000, 0));
    BitLockerVolume volume;
    EXPECT_EQ(OpenAndUnlock(volume, path), kResultFirstSectorUnconfirmed);
}

TEST(RealVolumeCredentials, WrongOrMissingProtectorIsReported)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string path = RealVolumes::Get().Image(kCbcVolume);
    BitLockerVolume wrongRecovery, wrongUser, noPassword;
    ASSERT_EQ(wrongRecovery.Open(path, 0), kResultDone);
    EXPECT_EQ(wrongRecovery.Unlock(RecoveryCredentials("000000-000011-000022-000033-000044-000055-000066-000077"), 2),
              kResultWrongPassword);
    ASSERT_EQ(wrongUser.Open(path, 0), kResultDone);
    EXPECT_EQ(wrongUser.Unlock(UserCredentials("not the password"), 2), kResultWrongPassword);
    // These volumes have no clear key: without a password nothing opens them.
    ASSERT_EQ(noPassword.Open(path, 0), kResultDone);
    EXPECT_EQ(noPassword.Unlock(Credentials{}, 2), kResultNoProtector);
}

TEST(RealVolumeRelocatedHeader, StoredInTheClearIsTakenAsStored)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    // A volume caught mid-conversion keeps its relocated boot sectors in the clear: put the
    // decrypted ones there, and the image must come out the same.
    ScratchFolder scratch;
    const std::string path = CopyOfVolume(scratch, kCbcVolume);
    std::vector<std::uint8_t> head(0x2000);
    {
        BitLockerVolume reference;
        ASSERT_EQ(OpenAndUnlock(reference, path), kResultDone);
        ASSERT_TRUE(reference.Read(0, head.data(), head.size()));
    }
    WriteFileBytes(path, kCbcRelocated, head);
    BitLockerVolume volume;
    ASSERT_EQ(OpenAndUnlock(volume, path), kResultDone);
    EXPECT_EQ(ImageSha256(volume), RealVolumes::Get().Info(kCbcVolume).sha256);
}

TEST(RealVolumeOffset, VolumeInsideALargerSource)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    ScratchFolder scratch;
    const std::string disk = scratch / "disk.img";
    const std::uint64_t start = 1u << 20;
    const std::string command = "{ head -c " + std::to_string(start) + " /dev/urandom; cat '" +
                                RealVolumes::Get().Image(kCbcVolume) + "'; head -c 4096 /dev/urandom; } > '" + disk + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    BitLockerVolume volume;
    ASSERT_EQ(OpenAndUnlock(volume, disk, start), kResultDone);
    EXPECT_EQ(volume.Size(), 100ull << 20);
    EXPECT_EQ(ImageSha256(volume), RealVolumes::Get().Info(kCbcVolume).sha256);
}

}  // namespace
