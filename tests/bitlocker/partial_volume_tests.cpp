// A partly converted volume must come out whole or not at all: its size beyond the encrypted
// part is read from its boot sector, or given by the caller, never guessed.
#include "bitlocker/bitlocker_volume.h"
#include "bitlocker/key_stretch.h"
#include "bitlocker/recovery_password.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <openssl/sha.h>

using namespace kb::bitlocker;

namespace {

constexpr std::uint64_t kVolumeSize = 4u << 20;
// 4 MiB / 8 * 5 = 2621440 bytes are encrypted; the last 1572864 are left as they are.
constexpr std::uint64_t kEncryptedSize = kVolumeSize / 8 * 5;

struct PartialCase {
    const char* name;
    bool bootSectorGivesSize;
    // 0 stands for no size given by the caller.
    std::uint64_t knownSize;  // what set_volume_size would pass
    int expected;
    // The expected size is checked only when the expected result is kResultDone.
    std::uint64_t expectedSize;
};

class PartialVolumeSize : public ::testing::TestWithParam<PartialCase>
{
};

TEST_P(PartialVolumeSize, IsReadGivenOrRefused)
{
    const PartialCase& c = GetParam();
    kb::synth::ScratchFolder scratch;
    const std::string password = kb::synth::MakeRecoveryPassword(7);
    kb::synth::SyntheticVolumeSettings settings;
    settings.method = kAes128Xts;
    settings.volumeSize = kVolumeSize;
    settings.encryptedSize = kEncryptedSize;
    settings.protectors = {kb::synth::Protector::Recovery(password)};
    // Without a size-giving boot sector, the plaintext is all 0x11 except for an exFAT boot sector
    // at offset 0.
    if (!c.bootSectorGivesSize)
        settings.plaintext = [](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
            std::memset(out, 0x11, size);
            // An exFAT boot sector: a file system whose size this reader does not take from it.
            if (offset == 0 && size >= 512) {
                // The 3 jump bytes and the 8-byte name fill the first 11 bytes. Bytes 11 to 63 are
                // zeroed, and 0x55 0xAA at bytes 510 and 511 close the sector.
                std::memcpy(out, "\xEB\x76\x90" "EXFAT   ", 11);
                std::memset(out + 11, 0, 53);
                out[0x6C] = 9;  // 512-byte sectors
                out[0x1FE] = 0x55;
                out[0x1FF] = 0xAA;
            }
        };
    const std::string image = scratch / "partial.img";
    const kb::synth::SyntheticVolume written = kb::synth::WriteSyntheticVolume(settings, image);

    Credentials credentials;
    credentials.protection = kProtectionRecoveryPassword;
    credentials.initialKey = RecoveryPasswordInitialKey(ParseRecoveryPassword(password));
    BitLockerVolume volume;
    ASSERT_EQ(volume.Open(image, 0), kResultDone);
    // Each case either unlocks or fails with its own result code; only a successful unlock goes on
    // to the size and byte checks.
    ASSERT_EQ(volume.Unlock(credentials, 2, c.knownSize), c.expected);
    if (c.expected == kResultDone) {
        ASSERT_EQ(volume.Size(), c.expectedSize);
        std::vector<std::uint8_t> image(volume.Size());
        // The whole volume is read in one call and hashed, so any byte past the encrypted part
        // that is wrong or missing changes the digest.
        ASSERT_TRUE(volume.Read(0, image.data(), image.size()));
        std::uint8_t digest[32];
        SHA256(image.data(), image.size(), digest);
        EXPECT_EQ(std::memcmp(digest, written.expectedSha256.data(), sizeof digest), 0) << "image differs";
    }
}

// A caller's size 512 bytes off the boot sector's is a mismatch, not an override. Without a boot
// size, a caller's size below the 2621440 encrypted bytes is refused as unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartialVolumeSize,
    ::testing::Values(PartialCase{"bootSectorGivesTheSize", true, 0, kResultDone, kVolumeSize},
                      PartialCase{"callerAgreesWithTheBootSector", true, kVolumeSize, kResultDone, kVolumeSize},
                      PartialCase{"callerDisagreesWithTheBootSector", true, kVolumeSize - 512, kResultVolumeSizeMismatch, 0},
                      PartialCase{"noSizeAnywhere_refused", false, 0, kResultVolumeSizeUnknown, 0},
                      PartialCase{"noBootSize_callerGivesIt", false, kVolumeSize, kResultDone, kVolumeSize},
                      PartialCase{"noBootSize_callerBelowTheEncryptedPart", false, kEncryptedSize - 512,
                                  kResultVolumeSizeUnknown, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
