// Backing up sector 0 and writing it back: the disk is written only after a complete backup, and
// a failure at any step leaves sector 0 as it was.
#include "partition_fixture.h"
#include "recovery/partition_table_change.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace kb::recovery;

namespace {

// A sector of bytes that differ from seed to seed, closed by the boot signature 55 AA.
std::vector<std::uint8_t> Pattern(std::uint8_t seed)
{
    std::vector<std::uint8_t> v(512);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 13);
    v[510] = 0x55;
    v[511] = 0xAA;
    return v;
}

// Answers with a fixed path and records what the disk held when the backup was announced.
class RecordingDestination : public BackupDestination
{
public:
    RecordingDestination(std::string path, std::function<std::vector<std::uint8_t>()> readDisk)
        : m_path(std::move(path)), m_readDisk(std::move(readDisk))
    {
    }
    std::string Choose(const std::string& proposedName) override
    {
        proposed = proposedName;
        ++chosen;
        return m_path;
    }
    void Saved(const std::string& path, bool gpt) override
    {
        savedPath = path;
        savedGpt = gpt;
        diskWhenSaved = m_readDisk();
    }

    std::string proposed, savedPath;
    bool savedGpt = false;
    int chosen = 0;
    std::vector<std::uint8_t> diskWhenSaved;

private:
    std::string m_path;
    std::function<std::vector<std::uint8_t>()> m_readDisk;
};

std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

class TableChange : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_folder.CreateDisk(0, 512 * 64);
        m_folder.WriteAt(0, 0, m_original);
    }
    std::vector<std::uint8_t> Sector0() const { return m_folder.ReadAt(0, 0, 512); }
    RecordingDestination Destination(const std::string& path)
    {
        return RecordingDestination(path, [this] { return Sector0(); });
    }

    DiskFolder m_folder;
    const std::vector<std::uint8_t> m_original = Pattern(3);
};

}  // namespace

TEST_F(TableChange, RestoredEntryIsWrittenOnlyAfterTheBackupIsComplete)
{
    const std::string backup = m_folder.Path() + "/saved.mbr";
    RecordingDestination destination = Destination(backup);
    // A row listed as NTFS (no BitLocker mark) keeps its type; its size is unknown.
    const TableChangeOutcome outcome = RestoreVolumeEntry(m_folder.DiskPath(0), {409600, 0x07, 0}, destination);
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(destination.savedPath, backup);
    EXPECT_EQ(destination.diskWhenSaved, m_original);
    EXPECT_EQ(FileBytes(backup), m_original);
    EXPECT_EQ(FileBytes(backup + ".partial").size(), 0u);

    std::vector<std::uint8_t> expected = m_original;
    const std::uint8_t entry[16] = {0x00, 0xFE, 0x3F, 0x00, 0x07, 0xFE, 0x3F, 0x00,
                                    0x00, 0x40, 0x06, 0x00, 0x80, 0x96, 0x98, 0x00};
    std::copy(std::begin(entry), std::end(entry), expected.begin() + 494);
    // The pattern has no 55 AA: the restore adds it (its disk signature at 440 is not zero).
    expected[510] = 0x55;
    expected[511] = 0xAA;
    EXPECT_EQ(Sector0(), expected);
}

TEST_F(TableChange, ProposedNameIsTheLocalTimeWithMbrSuffix)
{
    RecordingDestination destination = Destination(std::string());
    BackupMbr(m_folder.DiskPath(0), destination);
    ASSERT_EQ(destination.proposed.size(), std::string("2013-05-06-14-03-59.mbr").size());
    for (std::size_t i : {4u, 7u, 10u, 13u, 16u})
        EXPECT_EQ(destination.proposed[i], '-') << destination.proposed;
    EXPECT_EQ(destination.proposed.substr(19), ".mbr");
}

TEST_F(TableChange, EveryFailedStepLeavesSectorZeroAlone)
{
    struct Case {
        const char* name;
        std::function<TableChangeOutcome(TableChange&)> run;
        TableChangeStep step;
    };
    const std::string folder = m_folder.Path();
    const std::vector<Case> cases = {
        {"cancelled backup",
         [&](TableChange& t) {
             RecordingDestination d = t.Destination(std::string());
             return RestoreVolumeEntry(t.m_folder.DiskPath(0), {2048, 0x07, 0}, d);
         },
         TableChangeStep::ChooseBackup},
        {"backup into a missing folder",
         [&](TableChange& t) {
             RecordingDestination d = t.Destination(folder + "/no/such/folder.mbr");
             return RestoreVolumeEntry(t.m_folder.DiskPath(0), {2048, 0x07, 0}, d);
         },
         TableChangeStep::WriteBackup},
        {"missing disk",
         [&](TableChange& t) {
             RecordingDestination d = t.Destination(folder + "/never.mbr");
             const TableChangeOutcome o = RestoreVolumeEntry(folder + "/absent", {2048, 0x07, 0}, d);
             EXPECT_EQ(d.chosen, 0);
             return o;
         },
         TableChangeStep::ReadDisk},
        {"missing backup file",
         [&](TableChange& t) { return RestoreMbrFromFile(t.m_folder.DiskPath(0), folder + "/absent.mbr"); },
         TableChangeStep::OpenBackupFile},
        {"short backup file",
         [&](TableChange& t) {
             t.m_folder.CreateDisk(1, 100);
             return RestoreMbrFromFile(t.m_folder.DiskPath(0), t.m_folder.DiskPath(1));
         },
         TableChangeStep::ReadBackupFile},
        {"backup file without 55 AA",
         [&](TableChange& t) {
             t.m_folder.CreateDisk(1, 512);
             return RestoreMbrFromFile(t.m_folder.DiskPath(0), t.m_folder.DiskPath(1));
         },
         TableChangeStep::NotAnMbr},
        {"safety copy into a missing folder",
         [&](TableChange& t) {
             TableFile file;
             file.bytes = Pattern(7);
             return WriteTableFileAfterSafetyCopy(t.m_folder.DiskPath(0), file, folder + "/no/such/copy.mbr",
                                                  ReadTableSnapshot(t.m_folder.DiskPath(0)));
         },
         TableChangeStep::WriteBackup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TableChangeOutcome outcome = c.run(*this);
        EXPECT_EQ(outcome.failedStep, c.step);
        EXPECT_EQ(Sector0(), m_original);
    }
}

TEST_F(TableChange, BackupWrittenThenRestoredPutsBackTheSameBytes)
{
    const std::string backup = m_folder.Path() + "/roundtrip.mbr";
    RecordingDestination destination = Destination(backup);
    ASSERT_TRUE(BackupMbr(m_folder.DiskPath(0), destination).Succeeded());
    m_folder.WriteAt(0, 0, Pattern(99));
    ASSERT_TRUE(RestoreMbrFromFile(m_folder.DiskPath(0), backup).Succeeded());
    EXPECT_EQ(Sector0(), m_original);
    // The sector that was replaced is kept beside the restored file (its name has the time of the
    // restore, which a busy machine may take into the next second: looked for, not recomputed).
    std::vector<std::string> safetyCopies;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        if (entry.path().filename().string().find("-before-restore") != std::string::npos)
            safetyCopies.push_back(entry.path().string());
    ASSERT_EQ(safetyCopies.size(), 1u);
    EXPECT_EQ(FileBytes(safetyCopies[0]), Pattern(99));

    // Against tables read before the disk changed, nothing is written, not even a safety copy.
    const TableSnapshot before = ReadTableSnapshot(m_folder.DiskPath(0));
    m_folder.WriteAt(0, 0, Pattern(99));
    TableFile file;
    ASSERT_TRUE(ReadTableFile(backup, &file).Succeeded());
    const std::string unused = SafetyCopyPath(backup);
    EXPECT_EQ(WriteTableFileAfterSafetyCopy(m_folder.DiskPath(0), file, unused, before).failedStep,
              TableChangeStep::TablesChanged);
    EXPECT_EQ(Sector0(), Pattern(99));
    EXPECT_TRUE(FileBytes(unused).empty());
}

TEST_F(TableChange, SafetyCopyNeverReplacesAnOlderFile)
{
    const std::string restored = m_folder.Path() + "/table.mbr";
    const std::string first = SafetyCopyPath(restored);
    FILE* f = std::fopen(first.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string second = SafetyCopyPath(restored);
    // Within the same second the name gets a number; a second later the time differs anyway.
    EXPECT_NE(second, first);
    EXPECT_EQ(FileBytes(second).size(), 0u);
    EXPECT_NE(second.find("-before-restore"), std::string::npos);
}
