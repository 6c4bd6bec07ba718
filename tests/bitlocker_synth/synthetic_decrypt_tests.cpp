// The decryption library, run through its `main` export, against synthetic volumes of the kinds
// the real sample volumes do not cover. Each output must equal the writer's expected image byte
// for byte.
#include "tests/bitlocker_synth/decrypt_library_runner.h"
#include "tests/bitlocker_synth/image_compare.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using namespace kb::synth;

// Two different recovery passwords from fixed seeds, for the volumes that carry two recovery
// protectors.
const std::string kPasswordA = MakeRecoveryPassword(101);
const std::string kPasswordB = MakeRecoveryPassword(202);
const std::string kUserPassword = "p\xC3\xA4sswort\xC2\xA3";  // "pässwort£" in UTF-8

// Where the conversion boundary, settings.encryptedSize, falls; None keeps the default 0, the
// whole volume.
enum class Boundary { None, InsideData, InsideRelocatedArea, BeforeRelocatedArea };

// One synthetic volume and the arguments that unlock it; the fields after keyArguments have
// defaults, so most rows give six values and later fields are filled by position.
struct Case {
    const char* name;
    VolumeForm form;
    std::uint16_t method;
    std::uint32_t sectorSize;
    // Stored in this order as VMK entries; the reversed cases pair {kB, kA} with the FVEK entry
    // placed before them.
    std::vector<Protector> protectors;
    std::vector<std::string> keyArguments;  // between the offset and the output
    Boundary boundary = Boundary::None;
    // One per metadata copy; value-initialised, all three are MetadataDamage::None.
    std::array<MetadataDamage, 3> damage{};
    bool fvekBeforeVmks = false;
    // The past-4-GiB case places the volume at 5 GiB + 512, which the library must read exactly.
    std::uint64_t imageOffset = 0;
    std::uint16_t erasedEntryBytes = 0;
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The recovery password is joined to -p as a single argument.
std::vector<std::string> Rp(const std::string& password) { return {"-p" + password}; }

const Protector kA = Protector::Recovery(kPasswordA);
const Protector kB = Protector::Recovery(kPasswordB);
constexpr VolumeForm kWin7 = VolumeForm::Windows7;
constexpr VolumeForm kVista = VolumeForm::Vista;
constexpr VolumeForm kToGo = VolumeForm::ToGo;
constexpr auto kGarbled = MetadataDamage::Garbled;
constexpr auto kForged = MetadataDamage::ForgedCrc;
constexpr auto kWiped = MetadataDamage::Wiped;
constexpr auto kIntact = MetadataDamage::None;

// Fields by position: name, form, method, sector size, protectors, key arguments, then optionally
// boundary, damage per copy, FVEK before VMKs, image offset and erased-entry bytes;
// ClearKeyWithoutPassword passes no key argument at all.
const Case kCases[] = {
    {"VistaCbc128", kVista, 0x8002, 512, {kA}, Rp(kPasswordA)},
    {"VistaElephant128", kVista, 0x8000, 512, {kA}, Rp(kPasswordA)},
    {"Sector4kCbc128", kWin7, 0x8002, 4096, {kA}, Rp(kPasswordA)},
    {"Sector4kXts128", kWin7, 0x8004, 4096, {kA}, Rp(kPasswordA)},
    {"Sector4kElephant128", kWin7, 0x8000, 4096, {kA}, Rp(kPasswordA)},
    {"Elephant256", kWin7, 0x8001, 512, {kA}, Rp(kPasswordA)},
    {"Cbc256", kWin7, 0x8003, 512, {kA}, Rp(kPasswordA)},
    {"Xts256", kWin7, 0x8005, 512, {kA}, Rp(kPasswordA)},
    {"ToGoXts128", kToGo, 0x8004, 512, {kA}, Rp(kPasswordA)},
    {"ToGoXts256", kToGo, 0x8005, 512, {kA}, Rp(kPasswordA)},
    {"PartialBoundaryInData", kWin7, 0x8004, 512, {kA}, Rp(kPasswordA), Boundary::InsideData},
    {"PartialBoundaryInData4k", kWin7, 0x8002, 4096, {kA}, Rp(kPasswordA), Boundary::InsideData},
    {"PartialBoundaryInRelocatedArea", kWin7, 0x8002, 512, {kA}, Rp(kPasswordA), Boundary::InsideRelocatedArea},
    {"PartialHeadStoredInTheClear", kWin7, 0x8000, 512, {kA}, Rp(kPasswordA), Boundary::BeforeRelocatedArea},
    {"PartialToGo", kToGo, 0x8004, 512, {kA}, Rp(kPasswordA), Boundary::InsideRelocatedArea},
    {"ClearKeyWithoutPassword", kWin7, 0x8004, 512, {Protector::Clear(), kA}, {}},
    {"ClearKeyWithPasswordToo", kWin7, 0x8004, 512, {kA, Protector::Clear()}, Rp(kPasswordA)},
    {"DamagedCopy1FallsBack", kWin7, 0x8004, 512, {kA}, Rp(kPasswordA), Boundary::None, {kGarbled, kIntact, kIntact}},
    {"ForgedCrcCopy1FallsBack", kWin7, 0x8002, 512, {kA}, Rp(kPasswordA), Boundary::None, {kForged, kIntact, kIntact}},
    {"OnlyCopy3Intact", kWin7, 0x8004, 512, {kA}, Rp(kPasswordA), Boundary::None, {kWiped, kGarbled, kIntact}},
    {"TwoPasswordsFirstUnlocks", kWin7, 0x8004, 512, {kA, kB}, Rp(kPasswordA)},
    {"TwoPasswordsSecondUnlocks", kWin7, 0x8004, 512, {kA, kB}, Rp(kPasswordB)},
    {"TwoPasswordsReversedFirstUnlocks", kWin7, 0x8004, 512, {kB, kA}, Rp(kPasswordB), Boundary::None, {}, true},
    {"TwoPasswordsReversedSecondUnlocks", kWin7, 0x8004, 512, {kB, kA}, Rp(kPasswordA), Boundary::None, {}, true},
    {"UserPasswordProtectorFirst", kWin7, 0x8005, 512, {Protector::Password(kUserPassword), kA}, Rp(kPasswordA)},
    {"UnlockByUserPassword", kWin7, 0x8003, 512, {kA, Protector::Password(kUserPassword)}, {"-u" + kUserPassword}},
    {"AtOffsetInLargerImage", kWin7, 0x8004, 512, {kA}, Rp(kPasswordA), Boundary::None, {}, false, (1u << 20) + 7 * 512},
    {"Sector4kAtOffset", kWin7, 0x8000, 4096, {kA}, Rp(kPasswordA), Boundary::None, {}, false, 2u << 20},
    // A sector offset that a 32-bit count would lose.
    {"AtOffsetPast4GiB", kWin7, 0x8004, 512, {kA}, Rp(kPasswordA), Boundary::None, {}, false, (5ull << 30) + 512},
    {"UnalignedEntriesAfterAnErasedOne", kWin7, 0x8004, 512, {kA}, Rp(kPasswordA), Boundary::None, {}, false, 0, 3},
};

// The layout is planned before the boundary is set, since the relocated-area boundary depends on
// where PlanLayout puts that area.
SyntheticVolumeSettings SpecFor(const Case& c, std::uint64_t seed)
{
    SyntheticVolumeSettings settings;
    settings.form = c.form;
    settings.method = c.method;
    settings.sectorSize = c.sectorSize;
    // To Go relocates 1 MiB after copy 1, which needs more room than the NTFS forms' 8 KiB.
    settings.volumeSize = c.form == VolumeForm::ToGo ? 8u << 20 : 4u << 20;
    settings.protectors = c.protectors;
    settings.damage = c.damage;
    settings.fvekBeforeVmks = c.fvekBeforeVmks;
    settings.erasedEntryBytes = c.erasedEntryBytes;
    settings.seed = seed;
    settings.imageOffset = c.imageOffset;
    // Noise after the volume only when the volume sits at an offset inside a larger image.
    settings.imageTail = c.imageOffset != 0 ? 1u << 20 : 0;
    const VolumeLayout layout = PlanLayout(settings);
    // With 4 MiB and 512-byte sectors: 4194304 / 8 * 5 + 1536 = 2622976, three sectors past 2.5
    // MiB.
    if (c.boundary == Boundary::InsideData)  // between copies 2 and 3, not on a cluster edge
        settings.encryptedSize = settings.volumeSize / 8 * 5 + 3 * settings.sectorSize;
    // With 4 MiB this is 524288 bytes.
    if (c.boundary == Boundary::BeforeRelocatedArea)  // only the head and a little data converted
        settings.encryptedSize = settings.volumeSize / 8;
    // Half the area, rounded down to whole sectors: an 8192-byte area at R with 512-byte sectors
    // gives R + 4096.
    if (c.boundary == Boundary::InsideRelocatedArea)
        settings.encryptedSize = layout.relocatedOffset + layout.relocatedLength / 2 / settings.sectorSize * settings.sectorSize;
    return settings;
}

// Loaded afresh for each run, as the decryption worker does.
DecryptRun RunLibrary(const std::vector<std::string>& args)
{
    return DecryptLibraryRunner(KB_DECRYPT_LIBRARY).Run(args);
}

class SyntheticDecrypt : public ::testing::TestWithParam<Case>
{
};

TEST_P(SyntheticDecrypt, OutputEqualsTheExpectedImage)
{
    const Case& c = GetParam();
    ScratchFolder dir;
    // The seed varies with the method, so cases with different methods get different noise and
    // keys.
    const SyntheticVolume volume =
        WriteSyntheticVolume(SpecFor(c, 0x5EED0000 + c.method), dir / "volume.img", dir / "expected.img");

    const DecryptRun run =
        RunLibrary(DecryptLibraryRunner::Arguments(dir / "volume.img", c.imageOffset, c.keyArguments, dir / "out.img"));
    // ASSERT, so that a failed run does not go on to the size and byte checks.
    ASSERT_EQ(run.returnValue, 0);
    EXPECT_EQ(run.mainResult, 0);
    // The size the library reports for the volume and the number of bytes it wrote must both equal
    // the volume size.
    EXPECT_EQ(run.volumeBytes, volume.expectedSize);
    EXPECT_EQ(run.writtenBytes, volume.expectedSize);
    const std::string difference = FirstDifference(dir / "out.img", dir / "expected.img",
                                                   [&](std::uint64_t at) { return volume.layout.Describe(at); });
    EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(Volumes, SyntheticDecrypt, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// One copy of each damage kind; the remaining settings stay at their defaults (Windows 7 form,
// method 0x8004, 4 MiB), and no expected image is written.
TEST(SyntheticDecryptFailure, NoIntactMetadataCopyFailsAndWritesNothing)
{
    ScratchFolder dir;
    SyntheticVolumeSettings settings;
    settings.protectors = {kA};
    settings.damage = {kGarbled, kForged, kWiped};
    WriteSyntheticVolume(settings, dir / "volume.img");

    const DecryptRun run =
        RunLibrary(DecryptLibraryRunner::WorkerArguments(dir / "volume.img", 0, kPasswordA, dir / "out.img"));
    // Any positive code is accepted, but main's own result must be that same code.
    EXPECT_GT(run.returnValue, 0);
    EXPECT_EQ(run.mainResult, run.returnValue);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.img"));
}

}  // namespace
