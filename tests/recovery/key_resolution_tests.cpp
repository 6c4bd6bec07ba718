// Working out which key opens a volume before the run: typed recovery passwords with typos against
// a real volume, recovery-key files and folders with decoys, startup-key files, and the clear key
// that opens a volume whose given key does not.
#include "bitlocker/disk_library.h"
#include "recovery/decrypt_outcome.h"
#include "recovery/key_resolution.h"
#include "tests/bitlocker/real_volumes.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/startup_key_file.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace kb::recovery;
using namespace kb::bitlocker;
namespace fs = std::filesystem;

// The real test volume whose image and info RealVolumes supplies. Its recorded recovery password
// is checked against kRight before the typo cases run.
const std::string kVolume = "bitlk-aes-xts-128";
const std::string kRight = "235818-357951-253979-013365-241120-245575-342914-591910";
// The key of another real volume: valid, and wrong for this one.
const std::string kOther = "042647-302313-590458-071500-554323-116567-412181-516978";

// The output path lies under a folder that does not exist. These tests only look at the resolution
// that ResolveKey returns.
KeyResolution Resolve(const std::string& source, CredentialKind kind, const std::string& key)
{
    DecryptRequest request;
    request.source = source;
    request.output = "/nonexistent/out.img";
    request.credential = kind;
    (kind == CredentialKind::RecoveryPassword || kind == CredentialKind::UserPassword ? request.secret : request.keyPath) = key;
    RunProgress progress;
    return ResolveKey(request, progress, nullptr);
}

// Reduces the corrections to their group numbers, in the order given, so cases can compare them
// with a plain list.
std::vector<int> CorrectedGroups(const KeyResolution& resolution)
{
    std::vector<int> groups;
    for (const kb::keys::GroupCorrection& c : resolution.corrections)
        groups.push_back(c.group);
    return groups;
}

// A typed key goes to the library as typed unless a repair opens the volume; the library then
// says what is wrong with it.
struct TypedCase {
    const char* name;
    const char* typed;
    // corrected lists the groups a repair changed. failing lists the groups the library reports as
    // failing. Both are empty for a key that is typed right, wrong as a whole, or unreadable.
    std::vector<int> corrected;
    std::vector<int> failing;
};

TEST(KeyResolution, RepairsTyposOfARealVolumesRecoveryPassword)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string image = RealVolumes::Get().Image(kVolume);
    ASSERT_EQ(RealVolumes::Get().Info(kVolume).recoveryPassword, kRight);
    // Groups count from 1. In "one digit wrong", the third group reads 253970 instead of 253979,
    // so 3 is both corrected and failing. With three bad groups, or two typos in one group, no
    // repair is made.
    const TypedCase cases[] = {
        {"as printed", "235818-357951-253979-013365-241120-245575-342914-591910", {}, {}},
        {"blanks, full-width", "２３５８１８ 357951 253979 013365 241120 245575 342914 591910", {}, {}},
        {"one digit wrong", "235818-357951-253970-013365-241120-245575-342914-591910", {3}, {3}},
        {"neighbours swapped", "235818-357951-253979-013365-241120-245575-342914-519910", {8}, {8}},
        {"a digit missing", "235818-357951-253979-013365-24120-245575-342914-591910", {5}, {5}},
        {"a digit doubled", "235818-3579551-253979-013365-241120-245575-342914-591910", {2}, {2}},
        {"two groups", "253818-357951-253979-013365-241120-245557-342914-591910", {1, 6}, {1, 6}},
        {"two typos in one group: the library says the groups fail", "235818-357951-253979-013365-241120-245575-342914-519901",
         {}, {8}},
        {"three groups: not repaired", "235819-357951-253970-013365-241120-245576-342914-591910", {}, {1, 3, 6}},
        {"valid but wrong: the library says so", kOther.c_str(), {}, {}},
        {"unreadable: the library says so", "235818-357951", {}, {}},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyResolution resolution = Resolve(image, CredentialKind::RecoveryPassword, c.typed);
        // Every case expects result 0, including the wrong and unreadable keys: resolution passes
        // such a key on rather than failing.
        EXPECT_EQ(resolution.result, 0);
        EXPECT_EQ(resolution.failingGroups, c.failing);
        EXPECT_EQ(CorrectedGroups(resolution), c.corrected);
        EXPECT_EQ(resolution.request.credential, CredentialKind::RecoveryPassword);
        EXPECT_EQ(resolution.openedBy, OpenedBy::RecoveryPassword);
        // The secret keeps the exact typed text, full-width digits and blanks included, unless a
        // correction was made. In that case it becomes kRight.
        EXPECT_EQ(resolution.request.secret, c.corrected.empty() ? std::string(c.typed) : kRight);
    }
}

// Parent folders are created first. Binary mode writes the \r\n line ends unchanged.
void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string SavedKeyText(const std::string& id, const std::string& key)
{
    // The text of a saved key file, with CRLF line ends and tab-indented values, pairing any
    // identifier with any key.
    return "BitLocker Drive Encryption recovery key\r\n\r\nIdentifier:\r\n\r\n\t" + id + "\r\n\r\nRecovery Key:\r\n\r\n\t" +
           key + "\r\n";
}

TEST(KeyResolution, TriesEveryKeyOfAFileOrFolderAndNamesTheOneThatOpens)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string image = RealVolumes::Get().Image(kVolume);
    kb::synth::ScratchFolder dir;
    // An account page: the right key among others of other devices.
    const std::string page = dir / "page.txt";
    // A header line, then two keys with the wrong one first, so the right key is reached only by
    // trying past the first. keysFound counts both.
    WriteText(page, "Key ID\tRecovery Key\n3FD763F9\t" + kOther + "\n64311DEA\t" + kRight + "\n");
    KeyResolution resolution = Resolve(image, CredentialKind::RecoveryKeyFile, page);
    EXPECT_EQ(resolution.result, 0);
    EXPECT_EQ(resolution.request.secret, kRight);
    EXPECT_EQ(resolution.keyFile, page);
    EXPECT_EQ(resolution.keysFound, 2u);

    const std::string wrongOnly = dir / "wrong.txt";
    WriteText(wrongOnly, SavedKeyText("3FD763F9-74C7-4E90-8FA2-1F6A2E2B4E0C", kOther));
    // A file whose only key is wrong gives kResultNoKeyOpens. The next case, with no readable key,
    // gives kResultNoKeyFound, keeping "none opens" apart from "none found".
    EXPECT_EQ(Resolve(image, CredentialKind::RecoveryKeyFile, wrongOnly).result, kResultNoKeyOpens);
    const std::string noKey = dir / "nokey.txt";
    WriteText(noKey, "Identifier: 64311DEA-4587-4029-924A-BA299647998E\r\nRecovery Key: (lost)\r\n");
    EXPECT_EQ(Resolve(image, CredentialKind::RecoveryKeyFile, noKey).result, kResultNoKeyFound);

    // A backup folder: decoys, a link loop, and the saved key two levels down.
    const std::string folder = dir / "backup";
    WriteText(folder + "/BitLocker Recovery Key 3FD763F9-74C7-4E90-8FA2-1F6A2E2B4E0C.TXT",
              SavedKeyText("3FD763F9-74C7-4E90-8FA2-1F6A2E2B4E0C", kOther));
    WriteText(folder + "/readme.txt", "nothing here\n");
    WriteText(folder + "/fake.BEK", "not a startup key");
    const std::string saved = folder + "/2024/laptop/BitLocker 恢复密钥 64311DEA-4587-4029-924A-BA299647998E.TXT";
    WriteText(saved, SavedKeyText("64311DEA-4587-4029-924A-BA299647998E", kRight));
    // The link points back at the backup folder, forming a cycle that the search must survive.
    fs::create_directory_symlink(folder, folder + "/2024/again");
    resolution = Resolve(image, CredentialKind::KeyFolder, folder);
    EXPECT_EQ(resolution.result, 0);
    EXPECT_EQ(resolution.keyFile, saved);
    EXPECT_EQ(resolution.openedBy, OpenedBy::RecoveryPassword);
    // Only the decoy saved key and the right one count. The readme, the fake .BEK and the files
    // reached again through the cycle add nothing.
    EXPECT_EQ(resolution.keysFound, 2u);

    // A folder path that does not exist gives kResultNoKeyFound.
    EXPECT_EQ(Resolve(image, CredentialKind::KeyFolder, dir / "backup/2024/laptop/none").result, kResultNoKeyFound);
}

TEST(KeyResolution, FindsTheStartupKeyOfAVolumeInAFolderOfThem)
{
    kb::synth::ScratchFolder dir;
    kb::synth::SyntheticVolumeSettings settings;
    const kb::synth::Key256 key{1, 2, 3};
    const kb::synth::Guid id{0x10, 0x20, 0x30};
    settings.protectors = {kb::synth::Protector::Recovery(kb::synth::MakeRecoveryPassword(3)),
                           kb::synth::Protector::Startup(key, id)};
    kb::synth::WriteSyntheticVolume(settings, dir / "volume.img");
    fs::create_directories(dir / "stick/other");
    kb::synth::WriteStartupKeyFile(dir / "stick/other/A.BEK", key, kb::synth::Guid{0x11}, {});
    kb::synth::WriteStartupKeyFile(dir / "stick/B.BEK", kb::synth::Key256{9}, id, {});
    // A has the right key under another id, B the right id with another key, and C both. The test
    // expects C as keyFile, while all three count in keysFound.
    kb::synth::WriteStartupKeyFile(dir / "stick/other/C.BEK", key, id, {});

    const KeyResolution resolution = Resolve(dir / "volume.img", CredentialKind::KeyFolder, dir / "stick");
    EXPECT_EQ(resolution.result, 0);
    EXPECT_EQ(resolution.openedBy, OpenedBy::StartupKey);
    // The credential changes from KeyFolder to StartupKeyFile once a startup key opens the volume.
    EXPECT_EQ(resolution.request.credential, CredentialKind::StartupKeyFile);
    EXPECT_EQ(resolution.keyFile, dir / "stick/other/C.BEK");
    EXPECT_EQ(resolution.keysFound, 3u);
}

TEST(KeyResolution, SaysWhenOnlyTheClearKeyOpensTheVolume)
{
    kb::synth::ScratchFolder dir;
    kb::synth::SyntheticVolumeSettings settings;
    const std::string password = kb::synth::MakeRecoveryPassword(5);
    // Besides the recovery password, the volume carries a clear-key protector, so it can open
    // without any given key.
    settings.protectors = {kb::synth::Protector::Recovery(password), kb::synth::Protector::Clear()};
    kb::synth::WriteSyntheticVolume(settings, dir / "volume.img");

    KeyResolution resolution = Resolve(dir / "volume.img", CredentialKind::RecoveryPassword, password);
    EXPECT_EQ(resolution.result, 0);
    EXPECT_EQ(resolution.openedBy, OpenedBy::RecoveryPassword);
    // With the right password, the clear key is not reported, even though it would also open the
    // volume.
    EXPECT_FALSE(resolution.clearKeyInstead);

    // kOther belongs to another volume. The second string differs from kOther only in its first
    // group, 042648 against 042647. Each is expected to end with the clear key opening the volume
    // and the credential switched to ClearKey.
    for (const std::string& wrong : {kOther, std::string("042648-302313-590458-071500-554323-116567-412181-516978")}) {
        SCOPED_TRACE(wrong);
        resolution = Resolve(dir / "volume.img", CredentialKind::RecoveryPassword, wrong);
        EXPECT_EQ(resolution.result, 0);
        EXPECT_EQ(resolution.openedBy, OpenedBy::ClearKey);
        EXPECT_TRUE(resolution.clearKeyInstead);
        EXPECT_EQ(resolution.request.credential, CredentialKind::ClearKey);
    }
}

}  // namespace
