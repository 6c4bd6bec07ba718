// Where a decryption's image may go: never onto the source's disk, by any name the system gives
// it (the library refuses it, and the command line refuses it before it asks anything, --yes or
// not); over an existing file only with --force; and into a folder without room for it not at
// all, said before anything is written, as every output failure is said: the output named, and
// the system's error.
#include "bitlocker/disk_library.h"
#include "cli_process.h"
#include "loop_device.h"
#include "partition_fixture.h"
#include "platform/file_identity.h"
#include "platform/source_family.h"
#include "tests/bitlocker/volume_files.h"
#include "tests/bitlocker_synth/decrypt_library_runner.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using kb::synth::DecryptLibraryRunner;

// The disk: an MBR, the volume in partition 1 and other data in partition 2.
constexpr std::uint64_t kVolumeStart = 1u << 20;
constexpr std::uint64_t kVolumeSize = 8u << 20;
constexpr std::uint64_t kSecondStart = kVolumeStart + kVolumeSize;
constexpr std::uint64_t kSecondSize = 4u << 20;

kb::platform::FileIdentity Identity(const std::string& path)
{
    kb::platform::FileIdentity identity;
    EXPECT_TRUE(kb::platform::IdentifyFile(path.c_str(), &identity)) << path;
    return identity;
}

// A tmpfs mounted on a folder for as long as the object lives.
class SmallFolder
{
public:
    SmallFolder(const std::string& path, const std::string& options) : m_path(path)
    {
        ::mkdir(path.c_str(), 0755);
        m_mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFolder()
    {
        if (m_mounted)
            ::umount(m_path.c_str());
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

class OutputSafety : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kb::synth::SyntheticVolumeSettings settings;
        settings.method = 0x8004;
        settings.volumeSize = kVolumeSize;
        m_password = kb::synth::MakeRecoveryPassword(settings.method);
        settings.protectors = {kb::synth::Protector::Recovery(m_password)};
        const std::string volume = m_scratch / "volume.img";
        WriteSyntheticVolume(settings, volume, m_scratch / "expected.img");
        m_expected = FileSha256(m_scratch / "expected.img");

        m_disk = m_scratch / "disk.img";
        WriteTextFile(m_disk, "");
        TruncateFile(m_disk, kSecondStart + kSecondSize);
        WriteFileBytes(m_disk, 0,
                       TableSector({{0x07, kVolumeStart / 512, kVolumeSize / 512}, {0x83, kSecondStart / 512, kSecondSize / 512}}));
        WriteFileBytes(m_disk, kVolumeStart, ReadFileBytes(volume, 0, kVolumeSize));
        WriteFileBytes(m_disk, kSecondStart, std::vector<std::uint8_t>(kSecondSize, 0xA5));
        std::remove(volume.c_str());
        m_diskSha = FileSha256(m_disk);
    }

    std::vector<std::string> Decrypt(const std::string& source, std::uint64_t offset, const std::string& output) const
    {
        return {"decrypt", source, "--offset", std::to_string(offset), "--recovery-password", m_password, "-o", output};
    }

    kb::synth::ScratchFolder m_scratch;
    DecryptLibraryRunner m_library{KB_DECRYPT_LIBRARY};
    std::string m_password, m_expected, m_disk, m_diskSha;
};

}  // namespace

// This machine's kernel reads no partition tables, so loop devices at the partitions' offsets stand
// for them (partitions in sysfs: tests/platform/source_family_tests.cpp).
TEST_F(OutputSafety, NothingOfTheSourceDiskIsAnOutput)
{
    LoopDevice disk(m_disk);
    SKIP_WITHOUT_LOOP_DEVICE(disk);
    LoopDevice first(m_disk, kVolumeStart, kVolumeSize);
    LoopDevice second(m_disk, kSecondStart);
    LoopDevice again(m_disk);
    LoopDevice overTheDisk(disk.Path(), kSecondStart);  // a loop device over the loop device
    const std::string other = m_scratch / "other.img";
    WriteTextFile(other, "");
    TruncateFile(other, kVolumeSize);
    LoopDevice unrelated(other);
    for (const LoopDevice* loop : {&first, &second, &again, &overTheDisk, &unrelated})
        ASSERT_FALSE(loop->Path().empty());

    struct Source {
        const char* what;
        std::string path;
        std::uint64_t offset;
    };
    const Source sources[] = {
        {"the image file", m_disk, kVolumeStart},
        {"a loop device over it", disk.Path(), kVolumeStart},
        {"a loop device over the volume's bytes", first.Path(), 0},
    };
    const std::vector<std::string> outputs = {disk.Path(), first.Path(),       second.Path(),
                                              again.Path(), overTheDisk.Path(), m_disk};
    for (const Source& source : sources) {
        for (const std::string& output : outputs) {
            if (output == source.path)
                continue;
            SCOPED_TRACE(std::string(source.what) + " into " + output);
            EXPECT_TRUE(kb::platform::SourceFamily::Of(Identity(source.path)).Includes(Identity(output)));
            EXPECT_EQ(m_library.Main(DecryptLibraryRunner::WorkerArguments(source.path, source.offset, m_password, output)),
                      kb::bitlocker::kResultOutputIsSource);
            std::vector<std::string> arguments = Decrypt(source.path, source.offset, output);
            arguments.push_back("--yes");
            const CliResult result = RunCli(arguments);
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_NE(result.err.find("is on the disk of the source"), std::string::npos) << result.err;
            EXPECT_EQ(FileSha256(m_disk), m_diskSha);
        }
        // A disk that is not the source's takes the image.
        EXPECT_FALSE(kb::platform::SourceFamily::Of(Identity(source.path)).Includes(Identity(unrelated.Path())));
    }
    std::vector<std::string> arguments = Decrypt(first.Path(), 0, unrelated.Path());
    arguments.push_back("--yes");
    const CliResult written = RunCli(arguments);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(FileSha256(other), m_expected);
}

TEST_F(OutputSafety, AnExistingOutputFileIsReplacedOnlyWithForce)
{
    const std::string output = m_scratch / "out.img";
    WriteTextFile(output, "a finished image");
    const CliResult refused = RunCli(Decrypt(m_disk, kVolumeStart, output));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(output + " exists already"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadTextFile(output), "a finished image");

    std::vector<std::string> forced = Decrypt(m_disk, kVolumeStart, output);
    forced.push_back("--force");
    const CliResult replaced = RunCli(forced);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(FileSha256(output), m_expected);
}

// A folder without room for the image is refused before anything is written, naming the folder,
// the bytes needed and the bytes free; a folder that takes no file names the system's error.
TEST_F(OutputSafety, AnOutputThatCannotTakeTheImageIsNamedWithTheReason)
{
    struct Case {
        const char* what;
        const char* options;
        int exitCode;
        std::string message;
    };
    const std::string folder = m_scratch / "small";
    const Case cases[] = {
        {"4 MiB free", "size=4m", 2,
         "the image of 8.0 MiB (8388608 bytes) does not fit the free space of the folder " + folder +
             ", which has 4.0 MiB (4194304 bytes) free (result 23)"},
        {"read-only", "size=64m,ro", 2,
         "the output cannot be written: " + folder + "/out.img: Read-only file system (result 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallFolder small(folder, c.options);
        if (!small.Mounted())
            GTEST_SKIP() << "no tmpfs could be mounted here (needs root); skipped";
        const CliResult result = RunCli(Decrypt(m_disk, kVolumeStart, folder + "/out.img"));
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(kb::synth::NamesIn(folder), std::set<std::string>{});
    }
}
