// The command-line program as scripts use it: its output on image disks, its exit status, what
// it refuses, and that a stopped or failed decryption leaves no image behind.
#include "cli_process.h"
#include "faulty_fuse_file.h"
#include "base/crc32.h"
#include "gpt_test_disk.h"
#include "loop_device.h"
#include "partition_fixture.h"
#include "recovery/scan_record.h"
#include "test_volumes.h"
#include "tests/bitlocker/volume_files.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// A real volume at an odd sector behind a partition table with entries that get no row.
constexpr std::uint64_t kVolumeSector = 4097;
constexpr std::uint64_t kDiskSectors = 320000;
const char* const kVolumeName = "bitlk-aes-xts-128";
// What the volume's metadata says it is, as list and scan add it to a BitLocker row, and the same
// keys of a row whose metadata is not read.
const std::string kIdentity =
    ",\"description\":\"DESKTOP-NPM7RCA H: 7/4/2019\",\"volume_guid\":\"8f595209-f5b9-49a0-85d4-cb8f80258c27\"";
const std::string kNoIdentity = ",\"description\":null,\"volume_guid\":null";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

class Cli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (TestVolumesFolder().empty())
            GTEST_SKIP() << "KESTRIN_TEST_VOLUMES is not set; the command-line tests need a real volume";
        m_volume = LoadTestVolumes().at(kVolumeName);
        const std::string image = DecompressTestVolume(kVolumeName, m_disks.Path());
        ASSERT_FALSE(image.empty());
        m_disks.CreateDisk(0, kDiskSectors * 512);
        m_disks.WriteAt(0, 0, TableSector({{0x07, kVolumeSector, 204800}, {0x83, 300000, 1000}, {0x05, 310000, 2000}}));
        m_disks.WriteAt(0, 310000ULL * 512, TableSector({{0x0B, 63, 100}}));
        m_disks.CopyFileInto(0, kVolumeSector * 512, image);
        std::remove(image.c_str());
        m_output = m_disks.Path() + "/out";
        ::mkdir(m_output.c_str(), 0755);
    }

    std::string Disk() const { return m_disks.DiskPath(0); }

    DiskFolder m_disks;  // sets KESTRIN_DISKS for the child processes
    TestVolume m_volume;
    std::string m_output;
};

}  // namespace

TEST_F(Cli, ListsAndScansTheFixtureDiskByNameAndByPath)
{
    const std::string diskJson = "{\"index\":0,\"name\":\"\\\\\\\\.\\\\PHYSICALDRIVE0\",\"description\":\"PHYSICALDRIVE0\","
                                 "\"size_bytes\":" + std::to_string(kDiskSectors * 512) + "}";
    const std::vector<std::string> listJson = {
        "{\"start_sector\":4097,\"sectors\":204800,\"scheme\":\"mbr\",\"type\":\"0x07\",\"bitlocker\":true,\"code\":\"0xF7\"" + kIdentity + "}",
        "{\"start_sector\":300000,\"sectors\":1000,\"scheme\":\"mbr\",\"type\":\"0x83\",\"bitlocker\":false,\"code\":null" + kNoIdentity + "}",
        "{\"start_sector\":310000,\"sectors\":2000,\"scheme\":\"mbr\",\"type\":\"0x05\",\"bitlocker\":false,\"code\":null" + kNoIdentity + "}",
        "{\"start_sector\":310063,\"sectors\":100,\"scheme\":\"mbr\",\"type\":\"0x0B\",\"bitlocker\":false,\"code\":\"0x0B\"" + kNoIdentity + "}",
    };
    const std::vector<std::string> scanJson = {
        "{\"start_sector\":4097,\"type\":\"0xF7\",\"size_bytes\":104857600,\"found_by\":\"header\"" + kIdentity + "}"};
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    };
    const std::string byName = "\\\\.\\PHYSICALDRIVE0";
    const std::vector<Case> cases = {
        {{"--json", "disks"}, {diskJson}},
        {{"list", byName, "--json"}, listJson},
        {{"--json", "list", Disk()}, listJson},
        {{"scan", byName, "--json"}, scanJson},
        {{"scan", Disk(), "--json", "--start", "4097", "--end", "4098"}, scanJson},
        {{"scan", Disk(), "--json", "--start", "4098"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CliResult result = RunCli(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Lines(result.out), c.lines);
        EXPECT_EQ(result.err, "");  // no progress: stderr is not a terminal
    }
}

TEST_F(Cli, AVolumeWhoseHeaderIsGoneIsFoundByItsMetadataAndDecryptedFromThere)
{
    m_disks.WriteAt(0, kVolumeSector * 512, std::vector<std::uint8_t>(16 * 512, 0));
    const CliResult scan = RunCli({"scan", Disk(), "--json"});
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    const std::vector<std::string> lines = Lines(scan.out);
    ASSERT_EQ(lines.size(), 1u) << scan.out;
    const std::string prefix =
        "{\"start_sector\":4097,\"type\":\"0xF7\",\"size_bytes\":104857600,\"found_by\":\"metadata\","
        "\"metadata_offset\":";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    const std::size_t offsetEnd = lines[0].find(',', prefix.size());
    ASSERT_NE(offsetEnd, std::string::npos) << lines[0];
    const std::string metadataOffset = lines[0].substr(prefix.size(), offsetEnd - prefix.size());
    // Found from a metadata copy, it is still told by what that copy says.
    EXPECT_EQ(lines[0].substr(offsetEnd), kIdentity + "}");
    const CliResult info = RunCli({"info", Disk(), "--start-sector", std::to_string(kVolumeSector),
                                   "--metadata-offset", metadataOffset, "--json"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("\"description\":\"DESKTOP-NPM7RCA H: 7/4/2019\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"bytes_per_sector\":null"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"key_id\":\"64311DEA\""), std::string::npos) << info.out;

    // Its first sectors come back from the volume's own copy of them: the image is exact.
    const std::string image = m_output + "/volume.img";
    const CliResult decrypt = RunCli({"decrypt", Disk(), "--start-sector", std::to_string(kVolumeSector),
                                      "--metadata-offset", metadataOffset, "--recovery-password",
                                      m_volume.recoveryPassword, "-o", image});
    ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
    EXPECT_EQ(FileSha256(image), m_volume.sha256);
}

// A failing disk, its read errors returned by the kernel: what could not be read is said, never
// listed as "not BitLocker".
TEST_F(Cli, ListSaysWhatCouldNotBeRead)
{
    struct Case {
        const char* what;
        std::uint64_t failingSector;
        int exitCode;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"sector 0", 0, 2, {}},
        {"the volume's first sector", kVolumeSector, 3,
         {"{\"start_sector\":4097,\"sectors\":204800,\"scheme\":\"mbr\",\"type\":\"0x07\",\"bitlocker\":null,"
          "\"code\":\"0x07\"" + kNoIdentity + "}",
          "{\"start_sector\":300000,\"sectors\":1000,\"scheme\":\"mbr\",\"type\":\"0x83\",\"bitlocker\":false,"
          "\"code\":null" + kNoIdentity + "}",
          "{\"start_sector\":310000,\"sectors\":2000,\"scheme\":\"mbr\",\"type\":\"0x05\",\"bitlocker\":false,"
          "\"code\":null" + kNoIdentity + "}",
          "{\"start_sector\":310063,\"sectors\":100,\"scheme\":\"mbr\",\"type\":\"0x0B\",\"bitlocker\":false,"
          "\"code\":\"0x0B\"" + kNoIdentity + "}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyFuseFile disk(Disk());
        SKIP_WITHOUT_FUSE(disk);
        disk.Fail(c.failingSector * 512, 512);
        const CliResult result = RunCli({"list", disk.Path(), "--json"});
        EXPECT_GT(disk.FailuresIn(c.failingSector * 512, 512), 0u);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(Lines(result.out), c.lines);
        const std::vector<std::string> errors = Lines(result.err);
        ASSERT_EQ(errors.size(), 1u) << result.err;
        EXPECT_NE(errors[0].find(disk.Path()), std::string::npos) << errors[0];
    }
}

// A sector of the volume's data that the disk cannot read: the image is made, that sector is zeros,
// and the output says how many and where they are listed.
TEST_F(Cli, DecryptionPastAnUnreadableSectorNamesItsList)
{
    constexpr std::uint64_t kBadVolumeByte = 50ULL << 20;
    FaultyFuseFile disk(Disk());
    SKIP_WITHOUT_FUSE(disk);
    disk.Fail(kVolumeSector * 512 + kBadVolumeByte, 512);
    const std::string image = m_output + "/volume.img";
    const CliResult result = RunCli({"decrypt", disk.Path(), "--start-sector", std::to_string(kVolumeSector),
                                     "--recovery-password", m_volume.recoveryPassword, "-o", image, "--json"});
    EXPECT_GT(disk.FailuresIn(kVolumeSector * 512 + kBadVolumeByte, 512), 0u);
    EXPECT_EQ(result.exitCode, 3) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("{\"result\":18,\"bytes\":104857600,", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(",\"unreadable_sectors\":1,\"unreadable_list\":\"" + image + ".unreadable.txt\","),
              std::string::npos)
        << lines[0];
    EXPECT_NE(result.err.find(image + ".unreadable.txt"), std::string::npos) << result.err;
    std::ifstream list(image + ".unreadable.txt");
    std::string listed;
    std::getline(list, listed);
    EXPECT_EQ(listed, std::to_string(kBadVolumeByte) + " 512");
}

TEST_F(Cli, DecryptsTheVolumeAtAnOddSectorToItsKnownImage)
{
    const std::string image = m_output + "/volume.img";
    const CliResult result = RunCli({"decrypt", "\\\\.\\PHYSICALDRIVE0", "--start-sector", std::to_string(kVolumeSector),
                                     "--recovery-password", m_volume.recoveryPassword, "-o", image, "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("{\"result\":0,\"bytes\":104857600,\"seconds\":", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(",\"unreadable_sectors\":0,\"key\":\"recovery-password\""), std::string::npos) << lines[0];
    EXPECT_EQ(FileSha256(image), m_volume.sha256);
}

TEST_F(Cli, FailedOrStoppedDecryptionLeavesNoImage)
{
    const std::string image = m_output + "/volume.img";
    const std::vector<std::string> decrypt = {"decrypt", Disk(), "--offset", std::to_string(kVolumeSector * 512), "-o", image};

    // A well-formed recovery password of another volume.
    std::vector<std::string> wrong = decrypt;
    wrong.insert(wrong.end(), {"--recovery-password", LoadTestVolumes().at("bitlk-aes-cbc-128").recoveryPassword});
    const CliResult refused = RunCli(wrong);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    EXPECT_EQ(FilesIn(m_output), std::vector<std::string>{});

    // Ctrl-C, or SIGTERM, once the image is being written: the run stops through the library,
    // nothing stays. (A closing terminal leaves what was done for the next run: resume_tests.)
    std::vector<std::string> right = decrypt;
    right.insert(right.end(), {"--password", m_volume.userPassword});
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        CliProcess process(right);
        while (FilesIn(m_output).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(process.Pid(), signal);
        const CliResult stopped = process.Finish();
        EXPECT_EQ(stopped.exitCode, 2) << stopped.err;
        EXPECT_NE(stopped.err.find("stopped"), std::string::npos) << stopped.err;
        EXPECT_EQ(FilesIn(m_output), std::vector<std::string>{});
    }
}

TEST_F(Cli, UsageErrorsSayWhatInOneLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--bogus", "disks"},
        {"list"},
        {"list", Disk(), "extra"},
        {"scan", Disk(), "--start", "-1"},
        {"scan", Disk(), "--start", "10", "--end", "10"},
        {"scan", Disk(), "--end", std::to_string(kDiskSectors + 1)},
        {"decrypt", Disk(), "--recovery-password", "x"},
        {"decrypt", Disk(), "-o", m_output + "/a.img"},
        {"decrypt", Disk(), "--start-sector", "1", "--offset", "512", "--clear-key", "-o", m_output + "/a.img"},
        {"decrypt", Disk(), "--password", "a", "--clear-key", "-o", m_output + "/a.img"},
        {"decrypt", Disk(), "--offset", "4096", "--metadata-offset", "4096", "--clear-key", "-o", m_output + "/a.img"},
        {"decrypt", Disk(), "--metadata-offset", "x", "--clear-key", "-o", m_output + "/a.img"},
        {"decrypt", Disk(), "--password", "", "-o", m_output + "/a.img"},
        {"decrypt", Disk(), "--recovery-password", "", "-o", m_output + "/a.img"},
        {"restore", Disk(), "--backup", m_output + "/b.mbr"},
        {"backup-mbr", Disk()},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const CliResult result = RunCli(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> lines = Lines(result.err);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_EQ(lines[0].rfind("kestrin-bitlocker-cli: ", 0), 0u) << lines[0];
    }
    EXPECT_EQ(FilesIn(m_output), std::vector<std::string>{});
}

TEST_F(Cli, DiskWritesNeedYesWhenNotOnATerminal)
{
    const std::vector<std::uint8_t> before = m_disks.ReadAt(0, 0, 512);
    const std::string backup = m_output + "/table.mbr";
    const std::vector<std::vector<std::string>> unconfirmed = {
        {"restore", Disk(), "--start-sector", std::to_string(kVolumeSector), "--backup", backup},
        {"restore-mbr", Disk(), Disk()},
    };
    for (const std::vector<std::string>& arguments : unconfirmed) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const CliResult result = RunCli(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_EQ(m_disks.ReadAt(0, 0, 512), before);
        EXPECT_EQ(FilesIn(m_output), std::vector<std::string>{});
    }

    // With --yes: the backup holds the old sector 0, and entry 4 describes the volume with the type
    // Windows gives it (NTFS, 0x07).
    const CliResult restored =
        RunCli({"restore", Disk(), "--start-sector", std::to_string(kVolumeSector), "--backup", backup, "--yes"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(ReadFileBytes(backup, 0, 1024), before);
    std::vector<std::uint8_t> expected = before;
    const std::uint8_t entry[16] = {0x00, 0xFE, 0x3F, 0x00, 0x07, 0xFE, 0x3F, 0x00,
                                    0x01, 0x10, 0x00, 0x00, 0x00, 0x20, 0x03, 0x00};
    std::copy(std::begin(entry), std::end(entry), expected.begin() + 494);
    EXPECT_EQ(m_disks.ReadAt(0, 0, 512), expected);

    // An existing backup is never replaced; restore-mbr puts the saved table back.
    EXPECT_EQ(RunCli({"backup-mbr", Disk(), backup}).exitCode, 1);
    EXPECT_EQ(ReadFileBytes(backup, 0, 1024), before);
    EXPECT_EQ(RunCli({"restore-mbr", Disk(), backup, "--yes"}).exitCode, 0);
    EXPECT_EQ(m_disks.ReadAt(0, 0, 512), before);
}

// Entry 4 holds a partition but entry 2 is free: the volume goes there, every partition stays, and
// the command names the entry and the type byte it wrote.
TEST_F(Cli, RestoreWritesTheFirstFreeEntryAndNamesIt)
{
    const std::vector<std::uint8_t> before =
        TableSector({{0x83, 300000, 1000}, {0, 0, 0}, {0x05, 310000, 2000}, {0x0B, 312000, 100}});
    m_disks.WriteAt(0, 0, before);
    const std::string backup = m_output + "/table.mbr";
    const CliResult restored = RunCli(
        {"restore", Disk(), "--start-sector", std::to_string(kVolumeSector), "--backup", backup, "--yes", "--json"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(Lines(restored.out),
              std::vector<std::string>{"{\"disk\":\"" + Disk() + "\",\"backup\":\"" + backup +
                                       "\",\"start_sector\":4097,\"scheme\":\"mbr\",\"entry\":2,\"type\":\"0x07\"}"});
    std::vector<std::uint8_t> expected = before;
    const std::uint8_t entry[16] = {0x00, 0xFE, 0x3F, 0x00, 0x07, 0xFE, 0x3F, 0x00,
                                    0x01, 0x10, 0x00, 0x00, 0x00, 0x20, 0x03, 0x00};
    std::copy(std::begin(entry), std::end(entry), expected.begin() + 0x1CE);
    EXPECT_EQ(m_disks.ReadAt(0, 0, 512), expected);
    EXPECT_EQ(ReadFileBytes(backup, 0, 1024), before);
}

// restore-mbr refuses a backup that cannot be this disk's as it is now, unless forced; nothing is
// written and no safety copy is made when it refuses.
TEST_F(Cli, RestoreMbrRefusesABackupThatDoesNotFitThisDisk)
{
    constexpr std::uint64_t kGptSectors = 65536;
    ASSERT_EQ(MakeGptDisk(m_disks, 1, kGptSectors, "-o -n 1:2048:+8M"), "");
    m_disks.CreateDisk(2, 40000 * 512);
    WriteFveVolumeStart(m_disks, 2, 0);  // a disk that is one BitLocker volume, without a table
    const std::string plainMbr = m_output + "/plain.mbr";
    const std::string pastEnd = m_output + "/other-disk.mbr";
    WriteTextFile(plainMbr, "");
    WriteTextFile(pastEnd, "");
    WriteFileBytes(plainMbr, 0, TableSector({{0x07, 2048, 16384}}));
    WriteFileBytes(pastEnd, 0, TableSector({{0x07, 2048, 204800}, {0x83, 300000, kDiskSectors - 300000 + 1}}));
    struct Case {
        const char* name;
        unsigned disk;
        std::string file;
        std::string says;
    };
    const Case cases[] = {
        {"a plain MBR over a GPT disk's protective MBR", 1, plainMbr, "would hide the GPT"},
        {"a partition past the disk's end", 0, pastEnd, "partition 2 of " + pastEnd + " runs past the end of"},
        {"an MBR over a volume's boot sector", 2, plainMbr, "is a volume's boot sector now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string disk = m_disks.DiskPath(c.disk);
        const std::vector<std::uint8_t> before = ReadWholeDisk(m_disks, c.disk);
        const std::vector<std::string> filesBefore = FilesIn(m_output);
        const CliResult refused = RunCli({"restore-mbr", disk, c.file, "--yes"});
        EXPECT_EQ(refused.exitCode, 2);
        ASSERT_EQ(Lines(refused.err).size(), 1u) << refused.err;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
        EXPECT_TRUE(ReadWholeDisk(m_disks, c.disk) == before);
        EXPECT_EQ(FilesIn(m_output), filesBefore);

        const CliResult forced = RunCli({"restore-mbr", disk, c.file, "--yes", "--force"});
        EXPECT_EQ(forced.exitCode, 0) << forced.err;
        EXPECT_EQ(m_disks.ReadAt(c.disk, 0, 512), ReadFileBytes(c.file, 0, 512));
    }
}

// On a GPT disk backup-mbr saves both GPT areas, and restore-mbr puts the whole GPT back and says so.
TEST_F(Cli, AGptDiskIsBackedUpAndRestoredWhole)
{
    constexpr std::uint64_t kGptSectors = 65536;
    ASSERT_EQ(MakeGptDisk(m_disks, 1, kGptSectors, "-o -n 1:2048:+8M -n 2:20480:+4M"), "");
    const std::string disk = m_disks.DiskPath(1);
    const std::string backup = m_output + "/table.gpt";
    const std::vector<std::uint8_t> before = ReadWholeDisk(m_disks, 1);
    const CliResult saved = RunCli({"backup-mbr", disk, backup, "--json"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(Lines(saved.out), std::vector<std::string>{"{\"disk\":\"" + disk + "\",\"backup\":\"" + backup +
                                                         "\",\"scheme\":\"gpt\"}"});
    std::vector<std::uint8_t> areas(before.begin(), before.begin() + 34 * 512);
    areas.insert(areas.end(), before.end() - 33 * 512, before.end());
    EXPECT_TRUE(ReadFileBytes(backup, 0, 40000) == areas) << "sectors 0 to 33, then the last 33";

    // Both table areas wiped: the backup brings back the disk as it was, byte for byte.
    m_disks.WriteAt(1, 0, std::vector<std::uint8_t>(34 * 512, 0));
    m_disks.WriteAt(1, (kGptSectors - 33) * 512, std::vector<std::uint8_t>(33 * 512, 0));
    const CliResult restored = RunCli({"restore-mbr", disk, backup, "--yes"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("both GPT areas"), std::string::npos) << restored.out;
    EXPECT_TRUE(ReadWholeDisk(m_disks, 1) == before);
}

// After a table write on a disk device the system is asked to read the new table; where it
// cannot (a loop device that reads no partitions), the command says how to make it, and the write
// still succeeded. An image file has nothing to re-read and gets no such line.
TEST_F(Cli, ATableWriteOnADeviceAsksTheSystemToReadTheNewTable)
{
    LoopDevice scanned(Disk(), 0, 0, 0, true);
    SKIP_WITHOUT_LOOP_DEVICE(scanned);
    const std::vector<std::uint8_t> before = m_disks.ReadAt(0, 0, 512);
    const std::string backup = m_output + "/table.mbr";
    const CliResult restored = RunCli(
        {"restore", scanned.Path(), "--start-sector", std::to_string(kVolumeSector), "--backup", backup, "--yes"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(restored.err, "") << "the system read the new table";
    EXPECT_NE(m_disks.ReadAt(0, 0, 512), before);

    LoopDevice plain(Disk());
    SKIP_WITHOUT_LOOP_DEVICE(plain);
    const CliResult put = RunCli({"restore-mbr", plain.Path(), backup, "--yes"});
    ASSERT_EQ(put.exitCode, 0) << put.err;
    EXPECT_EQ(m_disks.ReadAt(0, 0, 512), before);
    ASSERT_EQ(Lines(put.err).size(), 1u) << put.err;
    EXPECT_NE(put.err.find("did not read the new partition table of " + plain.Path()), std::string::npos) << put.err;
    EXPECT_NE(put.err.find("partprobe " + plain.Path()), std::string::npos) << put.err;

    const CliResult onImage = RunCli({"restore-mbr", Disk(), backup, "--yes"});
    EXPECT_EQ(onImage.exitCode, 0) << onImage.err;
    EXPECT_EQ(onImage.err, "");
}

// A disk (or partition, or image) that is one volume has no partition table to list: one row over
// all of it at sector 0, and a line that says so, never rows made up from its boot sector.
TEST_F(Cli, ListOfABareVolumeIsOneWholeDiskRow)
{
    m_disks.CreateDisk(1, 40000 * 512);
    WriteFveVolumeStart(m_disks, 1, 0);
    const CliResult result = RunCli({"list", m_disks.DiskPath(1), "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0].rfind("{\"start_sector\":0,\"sectors\":40000,\"scheme\":\"none\",\"type\":\"0x07\","
                             "\"bitlocker\":true,\"code\":\"0xF7\"",
                             0),
              0u)
        << lines[0];
    ASSERT_EQ(Lines(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("not a partition table"), std::string::npos) << result.err;
}

TEST_F(Cli, ProgressOnlyOnATerminalAndNotWhenQuiet)
{
    struct Case {
        bool terminal;
        bool quiet;
        bool progress;
    };
    const Case cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.terminal) + " " + std::to_string(c.quiet));
        std::vector<std::string> arguments = {"scan", Disk()};
        if (c.quiet)
            arguments.push_back("--quiet");
        const CliResult result = RunCli(arguments, c.terminal);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err.find("scan [") != std::string::npos, c.progress) << result.err;
    }
}

// --json and --quiet are taken by every command: a table command's line of success becomes an
// object, or goes with --quiet.
TEST_F(Cli, EveryCommandTakesJsonAndQuiet)
{
    const std::string backup = m_output + "/table.mbr";
    const std::string second = m_output + "/second.mbr";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"--quiet", "backup-mbr", Disk(), backup}, {}},
        {{"backup-mbr", Disk(), second, "--json"},
         {"{\"disk\":\"" + Disk() + "\",\"backup\":\"" + second + "\",\"scheme\":\"mbr\"}"}},
        {{"restore-mbr", Disk(), backup, "--yes", "--json"},
         {"{\"disk\":\"" + Disk() + "\",\"restored_from\":\"" + backup + "\",\"scheme\":\"mbr\",\"saved_before\":\"" +
          m_output + "/"}},
        {{"--quiet", "restore-mbr", Disk(), backup, "--yes"}, {}},
        {{"list", Disk(), "--quiet"}, {}},
        {{"disks", "--quiet"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CliResult result = RunCli(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> lines = Lines(result.out);
        if (c.arguments[0] == "list" || c.arguments[0] == "disks")
            EXPECT_FALSE(result.out.empty());  // the results are what these print
        else if (c.arguments[0] == "restore-mbr" && !c.lines.empty()) {
            // It ends with the safety copy's name, which holds the time.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.lines[0], 0), 0u) << lines[0];
        } else
            EXPECT_EQ(lines, c.lines);
    }
}

// What the volume's metadata says before any key, for a script and for a person.
TEST_F(Cli, InfoShowsTheVolumeBeforeItsKey)
{
    const CliResult json = RunCli({"info", Disk(), "--start-sector", std::to_string(kVolumeSector), "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(Lines(json.out),
              std::vector<std::string>{
                  "{\"volume_guid\":\"8f595209-f5b9-49a0-85d4-cb8f80258c27\",\"description\":\"DESKTOP-NPM7RCA H: 7/4/2019\","
                  "\"created\":\"2019-07-04T07:01:55Z\",\"method\":\"AES-128-XTS\",\"bytes_per_sector\":512,"
                  "\"volume_size\":104857600,\"encrypted_size\":104857600,\"state\":\"encrypted\",\"form\":\"bitlocker\","
                  "\"protectors\":[{\"id\":\"3e55195c-8811-4d9b-97b4-2b9e5f8f5384\",\"type\":\"password\"},"
                  "{\"id\":\"64311dea-4587-4029-924a-ba299647998e\",\"type\":\"recovery-password\",\"key_id\":\"64311DEA\"}],"
                  "\"metadata_copies\":[{\"offset\":35213312,\"intact\":true},{\"offset\":46256128,\"intact\":true},"
                  "{\"offset\":57909248,\"intact\":true}],\"copies_disagree\":false}"});

    const CliResult table = RunCli({"info", Disk(), "--offset", std::to_string(kVolumeSector * 512)});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    for (const char* expected : {"Description:         DESKTOP-NPM7RCA H: 7/4/2019\n", "Method:              AES-128-XTS\n",
                                 "recovery password  Key ID: 64311DEA\n", "State:               fully encrypted\n"})
        EXPECT_NE(table.out.find(expected), std::string::npos) << expected << "\n" << table.out;
}

// Where no BitLocker volume is, or nothing can be read: one line naming the place, nothing on
// stdout, and nothing waits.
TEST_F(Cli, InfoOfAPlaceWithoutAVolume)
{
    const std::string empty = m_output + "/empty.img";
    std::ofstream(empty).close();
    const std::string pipe = m_output + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string named;  // what the error line names
    };
    const std::vector<Case> cases = {
        {{"info", Disk(), "--start-sector", "300000"}, 2, Disk() + ": no BitLocker volume with intact metadata at sector 300000"},
        {{"info", Disk(), "--json"}, 2, "at sector 0"},
        {{"info", Disk(), "--offset", std::to_string(kVolumeSector * 512 + 1)}, 2, "at byte " + std::to_string(kVolumeSector * 512 + 1)},
        {{"info", Disk(), "--start-sector", std::to_string(kDiskSectors + 10)}, 2, "at sector " + std::to_string(kDiskSectors + 10)},
        {{"info", empty}, 2, empty},
        {{"info", pipe, "--json"}, 2, pipe},
        {{"info", m_output + "/missing.img"}, 2, m_output + "/missing.img"},
        {{"info"}, 1, "info: expected 1 argument"},
        {{"info", Disk(), "--start-sector", "1", "--offset", "512"}, 1, "--start-sector or --offset"},
        {{"info", Disk(), "--metadata-offset", "0"}, 1, "--metadata-offset"},
        {{"info", Disk(), "--recovery-password", "x"}, 1, "recovery-password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const CliResult result = RunCli(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> lines = Lines(result.err);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    }
}

// Copies that name another volume are reported and not mixed in; a description holding control
// characters reaches neither a terminal nor a script as such.
TEST_F(Cli, InfoOfDisagreeingCopiesAndAHostileDescription)
{
    const std::uint64_t volume = kVolumeSector * 512;
    const std::uint64_t copies[] = {35213312, 46256128, 57909248};
    // Rewrites bytes of a metadata copy and makes its CRC-32 match again.
    const auto edit = [&](int k, std::size_t at, const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> block = m_disks.ReadAt(0, volume + copies[k], 0x10000);
        std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
        const std::size_t covered = (block[8] | block[9] << 8) * 16;
        const std::uint32_t crc = kb::Crc32(block.data(), covered);
        for (int i = 0; i < 4; ++i)
            block[covered + 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        m_disks.WriteAt(0, volume + copies[k], block);
    };
    constexpr std::size_t kGuidAt = 64 + 16, kDescriptionTextAt = 112 + 8;  // the description is the first entry
    const std::string info[] = {"info", Disk(), "--start-sector", std::to_string(kVolumeSector)};

    // Copy 2 of another volume: reported, the information still from copy 1.
    edit(1, kGuidAt, {0x00});
    CliResult json = RunCli({info[0], info[1], info[2], info[3], "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"volume_guid\":\"8f595209-"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"copies_disagree\":true"), std::string::npos) << json.out;
    CliResult table = RunCli({info[0], info[1], info[2], info[3]});
    EXPECT_NE(table.out.find("Note: the metadata copies disagree"), std::string::npos) << table.out;

    // Copy 1 damaged: copy 2, of the other volume, is all the information, never mixed with copy 3.
    std::vector<std::uint8_t> broken = m_disks.ReadAt(0, volume + copies[0], 512);
    broken[kGuidAt] ^= 0xFF;
    m_disks.WriteAt(0, volume + copies[0], broken);
    json = RunCli({info[0], info[1], info[2], info[3], "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("\"volume_guid\":\"8f595200-"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"offset\":35213312,\"intact\":false}"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"copies_disagree\":true"), std::string::npos) << json.out;

    // An escape sequence in copy 2's description ("DESKTOP-..." becomes ESC "[2J" ...).
    edit(1, kDescriptionTextAt, {0x1B, 0x00, '[', 0x00, '2', 0x00, 'J', 0x00});
    for (const bool asJson : {false, true}) {
        const CliResult result = asJson ? RunCli({info[0], info[1], info[2], info[3], "--json"})
                                        : RunCli({info[0], info[1], info[2], info[3]});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out.find('\x1B'), std::string::npos);
        EXPECT_NE(result.out.find(asJson ? "\\\\u001B[2JTOP-NPM7RCA H:" : "\\u001B[2JTOP-NPM7RCA H:"), std::string::npos)
            << result.out;
    }
}

// A named pipe is no disk: nothing waits for a writer that never comes.
TEST_F(Cli, ANamedPipeIsRefusedWithoutWaiting)
{
    const std::string pipe = m_output + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"list", pipe}, std::vector<std::string>{"backup-mbr", pipe, m_output + "/b.mbr"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const CliResult result = RunCli(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find(pipe), std::string::npos) << result.err;
    }
}

// A scan continued from its record: the volumes found before are printed from it, the sectors it
// had examined are not read again (a volume there that the record does not name stays unfound),
// and the record ends at the range's end with every volume; a record of another disk is not used.
TEST(CliScanRecord, AScanGoesOnFromItsRecordOnlyOnTheSameDisk)
{
    if (TestVolumesFolder().empty())
        GTEST_SKIP() << "KESTRIN_TEST_VOLUMES is not set; the scan record test needs a real volume";
    constexpr std::uint64_t kSectors = 480000, kFirst = 2048, kSecond = 250000, kResumeAt = 240000;
    DiskFolder disks;
    const std::string image = DecompressTestVolume(kVolumeName, disks.Path());
    ASSERT_FALSE(image.empty());
    disks.CreateDisk(0, kSectors * 512);
    disks.CopyFileInto(0, kFirst * 512, image);
    disks.CopyFileInto(0, kSecond * 512, image);
    disks.CreateDisk(1, kSectors * 512);
    const std::string record = disks.Path() + "/scan.record";

    kb::recovery::ScanRecord made;
    ASSERT_TRUE(kb::recovery::DescribeScannedDisk(disks.DiskPath(0), &made));
    made.start = 0;
    made.end = kSectors;
    made.position = kResumeAt;
    made.rows = {{4097, 0xF7, 104857600}};  // what the record says was found before
    // Each row's line up to its volume's description, which the disk's metadata gives.
    const std::string before = "{\"start_sector\":4097,\"type\":\"0xF7\",\"size_bytes\":104857600,\"found_by\":\"header\",";
    const std::string second = "{\"start_sector\":250000,\"type\":\"0xF7\",\"size_bytes\":104857600,\"found_by\":\"header\",";
    const std::string first = "{\"start_sector\":2048,\"type\":\"0xF7\",\"size_bytes\":104857600,\"found_by\":\"header\",";
    const auto linesStarting = [](const std::string& out) {
        std::vector<std::string> starts;
        for (const std::string& line : Lines(out))
            starts.push_back(line.substr(0, line.find("\"found_by\":\"header\",") + 20));
        return starts;
    };

    struct Case {
        const char* name;
        std::string disk;
        std::vector<std::string> lines;
        const char* said;
    };
    for (const Case& c : {Case{"sameDisk", disks.DiskPath(0), {before, second}, "continuing the scan at sector 240000 with 1"},
                          Case{"sameDiskByNumber", "\\\\.\\PHYSICALDRIVE0", {before, second}, "continuing the scan"},
                          Case{"otherDisk", disks.DiskPath(1), {}, "is of another disk"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kb::recovery::SaveScanRecord(record, made));
        const CliResult result = RunCli({"scan", c.disk, "--resume", record, "--json"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(linesStarting(result.out), c.lines);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        const std::optional<kb::recovery::ScanRecord> after = kb::recovery::LoadScanRecord(record);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->position, kSectors);
        EXPECT_EQ(after->rows.size(), c.lines.size());
    }
    // Without a record to go on from, the whole disk is scanned and the record made.
    std::remove(record.c_str());
    const CliResult fresh = RunCli({"scan", disks.DiskPath(0), "--resume", record, "--json"});
    EXPECT_EQ(linesStarting(fresh.out), (std::vector<std::string>{first, second}));
    EXPECT_EQ(kb::recovery::LoadScanRecord(record)->rows.size(), 2u);
}

// Every kind of key a user brings: a mistyped recovery password, the file Windows saved, a folder of
// key files, a password on standard input in UTF-16; the final object says what opened the volume.
TEST_F(Cli, OpensTheVolumeWithTheKeyTheUserHasAndSaysWhatOpenedIt)
{
    const std::string folder = m_disks.Path() + "/stick";
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/old").c_str(), 0755);
    ::symlink(folder.c_str(), (folder + "/old/loop").c_str());
    const auto utf16 = [](const std::string& ascii) {
        std::string bytes = "\xFF\xFE";
        for (char c : ascii)
            bytes += std::string{c, '\0'};
        return bytes;
    };
    const std::string saved = folder + "/BitLocker Recovery Key 64311DEA-4587-4029-924A-BA299647998E.TXT";
    std::ofstream(saved, std::ios::binary) << utf16("BitLocker Drive Encryption recovery key\r\n\r\nIdentifier:\r\n\r\n\t"
                                                    "64311DEA-4587-4029-924A-BA299647998E\r\n\r\nRecovery Key:\r\n\r\n\t" +
                                                    m_volume.recoveryPassword + "\r\n");
    const std::string decoy = folder + "/old/keys.txt";
    std::ofstream(decoy) << "B4454890 529573-278784-259347-197835-171457-264044-610280-313269\n";
    const std::string empty = folder + "/old/empty.txt";
    std::ofstream(empty) << "no key here\n";

    struct Case {
        const char* name;
        std::vector<std::string> key;
        std::string input;
        int exitCode;
        std::string json;  // the end of the final object
        std::string stderrHas;
    };
    const std::string typo = "235818 357951 253970 013365 241120 245575 342914 591910";
    const Case cases[] = {
        {"a mistyped group", {"--recovery-password", typo}, "", 0,
         "\"key\":\"recovery-password\",\"corrected_groups\":[3],\"key_file\":null}",
         "group 3 failed its check and was corrected from 253970 to 253979"},
        {"the file Windows saved", {"--recovery-key-file", saved}, "", 0,
         "\"key\":\"recovery-password\",\"corrected_groups\":[],\"key_file\":\"" + saved + "\"}", "opened with the key in"},
        {"a folder of key files", {"--key-folder", folder}, "", 0,
         "\"key\":\"recovery-password\",\"corrected_groups\":[],\"key_file\":\"" + saved + "\"}", ""},
        {"a password on standard input", {"--password-file", "-"}, utf16(m_volume.userPassword + "\r\n"), 0,
         "\"key\":\"password\",\"corrected_groups\":[],\"key_file\":null}", ""},
        {"valid but wrong", {"--recovery-password", "529573-278784-259347-197835-171457-264044-610280-313269"}, "", 2,
         "\"key\":null,\"corrected_groups\":[],\"key_file\":null}", "wrong password (result 5)"},
        {"a file of wrong keys", {"--recovery-key-file", decoy}, "", 2,
         "\"key\":null,\"corrected_groups\":[],\"key_file\":null}", "none of the keys found opens the volume: " + decoy},
        {"a file without a key", {"--recovery-key-file", empty}, "", 2,
         "\"key\":null,\"corrected_groups\":[],\"key_file\":null}", "no key was found in the key file or folder: " + empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = m_output + "/key.img";
        std::remove(output.c_str());
        std::vector<std::string> arguments = {"decrypt", Disk(), "--start-sector", std::to_string(kVolumeSector),
                                              "-o", output, "--json"};
        arguments.insert(arguments.end(), c.key.begin(), c.key.end());
        const CliResult result = RunCli(arguments, false, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 1u) << result.out;
        const std::string& line = lines[0];
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.json.size())), c.json) << line;
        EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << result.err;
        struct stat info {};
        EXPECT_EQ(::stat(output.c_str(), &info) == 0, c.exitCode == 0);
    }
}
