// Long decryptions that are interrupted: a run killed part-way is continued by the next run for the
// same output, a leftover that is not of the same job or fails its checks is not, and the sectors a
// finished run could not read are read again alone. The command-line program runs as a child
// process that the test kills; its source is a real volume served through FUSE, slowed down so
// that the kill comes part-way, or failing reads in chosen ranges.
#include "records/job_record.h"
#include "cli_process.h"
#include "faulty_fuse_file.h"
#include "test_volumes.h"
#include "tests/bitlocker/volume_files.h"
#include "tests/bitlocker_synth/scratch_folder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <thread>

namespace {

using kb::synth::NamesIn;
using kb::synth::ScratchFolder;

const char* const kVolumeName = "bitlk-aes-xts-128";
constexpr std::uint64_t kMiB = 1u << 20;

std::string Field(const std::string& jsonLine, const std::string& key)
{
    const std::size_t at = jsonLine.find("\"" + key + "\":");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size() + 3;
    return jsonLine.substr(from, jsonLine.find_first_of(",}", from) - from);
}

// The hidden partial image and its record that a killed run left for out.img in folder.
struct LeftoverFiles {
    std::string partial, record;
};

std::optional<LeftoverFiles> LeftoverIn(const std::string& folder)
{
    for (const std::string& name : NamesIn(folder))
        if (name.rfind(".out.img.partial-", 0) == 0 && name.size() == 23)
            return LeftoverFiles{folder + "/" + name, folder + "/" + name + ".record"};
    return std::nullopt;
}

// The real volume served through FUSE for the whole suite, so that its path and identity stay the
// same from the run that is killed to the run that continues it; and its correct image.
class Resume : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (TestVolumesFolder().empty())
            return;
        s_data = new ScratchFolder;
        s_volume = new TestVolume(LoadTestVolumes().at(kVolumeName));
        s_image = new std::string(DecompressTestVolume(kVolumeName, s_data->Path()));
        s_served = new FaultyFuseFile(*s_image, "volume.img");
    }
    static void TearDownTestSuite()
    {
        delete s_served;
        delete s_image;
        delete s_volume;
        delete s_data;
        s_served = nullptr;
    }

    void SetUp() override
    {
        if (s_served == nullptr)
            GTEST_SKIP() << "KESTRIN_TEST_VOLUMES is not set; the resume tests need a real volume";
        SKIP_WITHOUT_FUSE(*s_served);
        s_served->SlowDown({});
        s_served->Heal();
    }

    std::string Output() const { return m_out / "out.img"; }

    std::vector<std::string> Decrypt(const std::string& source, const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> arguments = {"decrypt", source, "--recovery-password", s_volume->recoveryPassword,
                                              "-o", Output(), "--json"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // Starts a decryption of the slowed source and sends it `signal` once its record says that
    // part of the image is done; the exit status.
    int InterruptPartWay(int signal)
    {
        s_served->SlowDown(std::chrono::milliseconds(50));
        CliProcess run(Decrypt(s_served->Path()));
        std::uint64_t done = 0;
        // A guard against a run that never gets going, not a measure of speed.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (done == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (const auto files = LeftoverIn(m_out.Path()))
                if (const auto record = kb::records::LoadJobRecord(files->record))
                    done = record->DoneBytes();
        }
        EXPECT_GT(done, 0u) << "the run saved no record while it ran";
        ::kill(run.Pid(), signal);
        const CliResult result = run.Finish();
        s_served->SlowDown({});
        return result.exitCode;
    }

    static ScratchFolder* s_data;
    static TestVolume* s_volume;
    static std::string* s_image;
    static FaultyFuseFile* s_served;
    ScratchFolder m_out;
};

ScratchFolder* Resume::s_data = nullptr;
TestVolume* Resume::s_volume = nullptr;
std::string* Resume::s_image = nullptr;
FaultyFuseFile* Resume::s_served = nullptr;

// A kill or a closed terminal leaves what was done for the next run, which reads only the rest;
// Ctrl-C and SIGTERM are the user's stop and leave nothing.
TEST_F(Resume, AKilledRunIsContinuedAndAStoppedOneLeavesNothing)
{
    struct Case {
        int signal;
        bool leavesLeftover;
    };
    for (const Case& c : {Case{SIGKILL, true}, Case{SIGHUP, true}, Case{SIGINT, false}, Case{SIGTERM, false}}) {
        SCOPED_TRACE(strsignal(c.signal));
        std::filesystem::remove_all(m_out.Path());
        std::filesystem::create_directory(m_out.Path());
        InterruptPartWay(c.signal);
        EXPECT_FALSE(std::filesystem::exists(Output()));
        EXPECT_EQ(LeftoverIn(m_out.Path()).has_value(), c.leavesLeftover);
        if (!c.leavesLeftover) {
            EXPECT_TRUE(NamesIn(m_out.Path()).empty());
            continue;
        }
        const std::uint64_t recorded = kb::records::LoadJobRecord(LeftoverIn(m_out.Path())->record)->DoneBytes();
        s_served->ForgetReads();
        const CliResult result = RunCli(Decrypt(s_served->Path()));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find("resuming at "), std::string::npos) << result.err;
        EXPECT_EQ(Field(result.out, "resumed_bytes"), std::to_string(recorded)) << result.out;
        EXPECT_EQ(FileSha256(Output()), s_volume->sha256);
        EXPECT_EQ(NamesIn(m_out.Path()), std::set<std::string>{"out.img"});
        // What was done is not read again: the volume's bytes served are those not done, and the
        // few sectors of the header, the metadata and the sampled check.
        EXPECT_LT(s_served->BytesServed(), FileSize(*s_image) - recorded + 4 * kMiB);
    }
}

// A leftover is only continued when it is of the same job and passes its checks; otherwise the
// run says why and writes the whole image, which comes out exact either way.
TEST_F(Resume, ALeftoverOfAnotherJobOrDamagedIsNotUsed)
{
    ASSERT_EQ(InterruptPartWay(SIGKILL), -1);
    const LeftoverFiles made = *LeftoverIn(m_out.Path());
    const kb::records::JobRecord record = *kb::records::LoadJobRecord(made.record);
    ASSERT_GE(record.DoneBytes(), 16 * kMiB) << "the damage below must lie within what is done";
    const std::string partialCopy = s_data->Path() + "/partial", recordCopy = s_data->Path() + "/record";
    std::filesystem::copy_file(made.partial, partialCopy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(made.record, recordCopy, std::filesystem::copy_options::overwrite_existing);
    const std::string otherSource = s_data->Path() + "/copy.img";
    std::filesystem::copy_file(*s_image, otherSource, std::filesystem::copy_options::overwrite_existing);

    struct Case {
        const char* name;
        std::function<void(const LeftoverFiles&)> damage;
        std::string source;
        std::vector<std::string> options;
        const char* said;  // what the run says about the leftover; empty: nothing
    };
    const std::string served = s_served->Path();
    const std::vector<Case> cases = {
        {"damagedRecord", [](const LeftoverFiles& f) { WriteFileBytes(f.record, 40, {'#'}); }, served, {},
         "the record of the interrupted run does not read"},
        {"anotherKey",
         [&](const LeftoverFiles& f) {
             kb::records::JobRecord other = record;
             other.identity.keyCheck = std::string(64, 'a');
             WriteTextFile(f.record, kb::records::FormatJobRecord(other));
         },
         served, {}, "was of another volume or key"},
        {"anotherSource", [](const LeftoverFiles&) {}, otherSource, {}, "read another source"},
        {"shorterPartial", [](const LeftoverFiles& f) { TruncateFile(f.partial, 8 * kMiB); }, served, {},
         "fails its check"},
        {"flippedBytes",
         [](const LeftoverFiles& f) { WriteFileBytes(f.partial, 6 * kMiB, std::vector<std::uint8_t>(2 * kMiB, 0x5A)); },
         served, {}, "fails its check"},
        {"restart", [](const LeftoverFiles&) {}, served, {"--restart"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_out.Path());
        std::filesystem::create_directory(m_out.Path());
        std::filesystem::copy_file(partialCopy, made.partial);
        std::filesystem::copy_file(recordCopy, made.record);
        c.damage(made);
        const CliResult result = RunCli(Decrypt(c.source, c.options));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Field(result.out, "resumed_bytes"), "0") << result.out;
        if (*c.said != '\0') {
            EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(FileSha256(Output()), s_volume->sha256);
        EXPECT_EQ(NamesIn(m_out.Path()), std::set<std::string>{"out.img"});
    }
}

// Sectors that failed are read again once the disk reads them: only the listed ranges are read,
// the image is patched in place, and the list keeps what still fails.
TEST_F(Resume, RetryReadsOnlyTheListedSectorsAgain)
{
    const kb::salvage::ByteRange first{40 * kMiB, 4096}, second{70 * kMiB + 512, 1024};
    s_served->Fail(first.offset, first.length);
    s_served->Fail(second.offset, second.length);
    CliResult result = RunCli(Decrypt(s_served->Path()));
    ASSERT_EQ(result.exitCode, 3) << result.err;
    const std::string list = Output() + ".unreadable.txt";
    ASSERT_EQ(ReadTextFile(list), "41943040 4096\n73400832 1024\n");

    struct Step {
        kb::salvage::ByteRange listed;  // one of the ranges it reads again
        bool healSecond;
        int exitCode;
        const char* retried;
        const char* stillUnreadable;
        std::string listAfter;  // empty: no list left
    };
    for (const Step& step : {Step{first, false, 3, "10", "2", "73400832 1024\n"}, Step{second, true, 0, "2", "0", ""}}) {
        SCOPED_TRACE(step.exitCode);
        s_served->Heal();
        if (!step.healSecond)
            s_served->Fail(second.offset, second.length);
        s_served->ForgetReads();
        result = RunCli(Decrypt(s_served->Path(), {"--retry-unreadable"}));
        EXPECT_EQ(result.exitCode, step.exitCode) << result.err;
        EXPECT_EQ(Field(result.out, "retried_sectors"), step.retried) << result.out;
        EXPECT_EQ(Field(result.out, "unreadable_sectors"), step.stillUnreadable) << result.out;
        EXPECT_EQ(ReadTextFile(list), step.listAfter);
        EXPECT_EQ(std::filesystem::exists(list), !step.listAfter.empty());
        // The listed ranges, and besides them only the header, the metadata and the sampled check.
        EXPECT_GT(s_served->BytesServedIn(step.listed.offset, step.listed.length), 0u);
        EXPECT_LT(s_served->BytesServed(), 4 * kMiB);
    }
    EXPECT_EQ(FileSha256(Output()), s_volume->sha256);
}

// A retry on an image the list does not belong to, or with no list, writes nothing.
TEST_F(Resume, RetryRefusesWhatItCannotPatch)
{
    ASSERT_EQ(RunCli(Decrypt(s_served->Path())).exitCode, 0);
    const std::string sha = FileSha256(Output());
    CliResult result = RunCli(Decrypt(s_served->Path(), {"--retry-unreadable"}));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("nothing to retry"), std::string::npos) << result.err;

    WriteTextFile(Output() + ".unreadable.txt", "1048576 512\n");
    WriteFileBytes(Output(), 30 * kMiB, std::vector<std::uint8_t>(8 * kMiB, 0x11));  // another image, say
    result = RunCli(Decrypt(s_served->Path(), {"--retry-unreadable"}));
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("does not hold this source's volume"), std::string::npos) << result.err;
    EXPECT_EQ(ReadTextFile(Output() + ".unreadable.txt"), "1048576 512\n");
    EXPECT_EQ(ReadFileBytes(Output(), 30 * kMiB, 16), std::vector<std::uint8_t>(16, 0x11));
    EXPECT_NE(FileSha256(Output()), sha);
}

}  // namespace
