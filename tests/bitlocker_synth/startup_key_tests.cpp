// A volume with a startup-key protector, opened through the decryption library's exports with the
// .BEK file Windows would have written for it, and refused with the file of another volume.
#include "bitlocker/disk_library.h"
#include "tests/bitlocker_synth/decrypt_library_runner.h"
#include "tests/bitlocker_synth/image_compare.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/startup_key_file.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace kb::synth;
using namespace kb::bitlocker;

// Each byte is seed * 31 + i * 7 mod 256; seed 1 gives 31, 38, 45, and so on, so KeyOf(2) differs
// from KeyOf(1).
Key256 KeyOf(std::uint8_t seed)
{
    Key256 key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return key;
}

// Bytes seed, seed + 1, and so on, so IdOf(1) and IdOf(2) differ in every byte.
Guid IdOf(std::uint8_t seed)
{
    Guid id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(seed + i);
    return id;
}

// How the file passed with -k is made: matching, with another key ID, with the right ID but
// another key, as plain text, or not at all.
enum class KeyFile { OfThisVolume, OtherId, RightIdWrongKey, NotABekFile, Missing };

struct Case {
    const char* name;
    KeyFile file;
    int expected;
};

class StartupKeyFileRun : public ::testing::TestWithParam<Case>
{
};

TEST_P(StartupKeyFileRun, OpensOnlyTheVolumeItBelongsTo)
{
    const Case& c = GetParam();
    ScratchFolder dir;
    SyntheticVolumeSettings settings;
    settings.method = 0x8004;
    // A recovery password beside it, as Windows always adds one: the startup key opens its own
    // protector, never through another.
    settings.protectors = {Protector::Recovery(MakeRecoveryPassword(7)), Protector::Startup(KeyOf(1), IdOf(1))};
    const SyntheticVolume volume = WriteSyntheticVolume(settings, dir / "volume.img", dir / "expected.img");

    const std::string bek = dir / "key.BEK";
    switch (c.file) {
    // The volume GUID written is IdOf(9) rather than the volume's own randomly drawn GUID, so only
    // the key and its ID match the protector.
    case KeyFile::OfThisVolume: WriteStartupKeyFile(bek, KeyOf(1), IdOf(1), IdOf(9)); break;
    case KeyFile::OtherId: WriteStartupKeyFile(bek, KeyOf(1), IdOf(2), IdOf(9)); break;
    case KeyFile::RightIdWrongKey: WriteStartupKeyFile(bek, KeyOf(2), IdOf(1), IdOf(9)); break;
    // Text in the shape of a recovery password instead of the binary layout; it must be reported
    // as unreadable, like a missing file.
    case KeyFile::NotABekFile: std::ofstream(bek) << "235818-357951-253979-013365-241120-245575-342914-591910\n"; break;
    case KeyFile::Missing: break;
    }
    const DecryptRun run = DecryptLibraryRunner(KB_DECRYPT_LIBRARY)
                               .Run(DecryptLibraryRunner::Arguments(dir / "volume.img", 0, {"-k", bek}, dir / "out.img"));
    ASSERT_EQ(run.returnValue, c.expected);
    // A refusal must leave no output file behind; only a successful run goes on to the comparison.
    if (c.expected != kResultDone) {
        EXPECT_FALSE(std::filesystem::exists(dir / "out.img"));
        return;
    }
    // Describe names the layout region of the first differing offset, for the failure message.
    const std::string difference = FirstDifference(dir / "out.img", dir / "expected.img",
                                                   [&](std::uint64_t at) { return volume.layout.Describe(at); });
    EXPECT_TRUE(difference.empty()) << difference;
}

// Each case's name becomes its test suffix; the expected codes tell apart a key of another volume,
// a wrong key under the right ID, and an unreadable or missing file.
INSTANTIATE_TEST_SUITE_P(
    Files, StartupKeyFileRun,
    ::testing::Values(Case{"OfThisVolume", KeyFile::OfThisVolume, kResultDone},
                      Case{"OfAnotherVolume", KeyFile::OtherId, kResultStartupKeyNotMatching},
                      Case{"RightIdWrongKey", KeyFile::RightIdWrongKey, kResultWrongPassword},
                      Case{"NotABekFile", KeyFile::NotABekFile, kResultStartupKeyUnreadable},
                      Case{"Missing", KeyFile::Missing, kResultStartupKeyUnreadable}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
