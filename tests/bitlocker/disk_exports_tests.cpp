// libdisk.so through its six C entry points, as the decryption worker drives it.
#include "bitlocker/disk_library.h"
#include "disk_folder.h"
#include "loop_device.h"
#include "real_volumes.h"
#include "tests/bitlocker_synth/decrypt_library_runner.h"
#include "volume_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kb::bitlocker;
using kb::synth::DecryptLibraryRunner;
using kb::synth::NamesIn;
using kb::synth::ScratchFolder;

namespace {

// The AES-CBC test volume, used wherever one volume stands for all; the tests that check sizes
// expect kVolumeSize for it.
constexpr const char* kCbcVolume = "bitlk-aes-cbc-128";
// 100 << 20 = 104857600 bytes, the size the library reports for kCbcVolume.
constexpr unsigned long long kVolumeSize = 100ull << 20;
// In C++ this reads \\.\PHYSICALDRIVE0; the tests copy an image into disk 0 of a DiskFolder and
// pass this name as the source or the output.
constexpr const char* kDrive0 = "\\\\.\\PHYSICALDRIVE0";
// Planted in an output before a run that must fail; reading it back afterwards proves the run left
// the file alone.
const std::string kExistingContent = "an image the user already has";

// Each test gets its own DecryptLibraryRunner and a scratch folder that starts empty, so files and
// counters from one test never reach another.
class DiskExportsTest : public ::testing::Test
{
protected:
    // Facts about a test volume (passwords, SHA-256, uuid) and the path of its image, looked up by
    // volume name.
    const TestVolume& Info(const std::string& name) const { return RealVolumes::Get().Info(name); }
    std::string Image(const std::string& name) const { return RealVolumes::Get().Image(name); }

    // The run's files must be exactly the ones expected: no temporary file left behind.
    void ExpectFolderHolds(const std::set<std::string>& names) const { EXPECT_EQ(NamesIn(m_scratch.Path()), names); }

    DiskFolder m_noDisks;  // physical-drive names never reach the machine's own disks
    DecryptLibraryRunner m_library{KB_DECRYPT_LIBRARY};  // a load failure fails each test
    ScratchFolder m_scratch;
};

// Runs the worker-style call once for each real volume name.
class WorkerVectorTest : public DiskExportsTest, public ::testing::WithParamInterface<const char*>
{
};

// Exactly the worker's call: a physical-drive source, the volume 1 MiB into it, "-p<key>".
TEST_P(WorkerVectorTest, DecryptsTheVolumeAtItsOffset)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    DiskFolder disks;
    // The volume begins at byte 1048576 of the disk, so the output hashes right only if the offset
    // is honoured.
    const std::uint64_t start = 1u << 20;
    // Disk bytes = 1 MiB before + image size + 1 MiB after, so the volume neither starts at byte 0
    // nor ends at the disk's end.
    disks.CreateDisk(0, start + FileSize(Image(GetParam())) + (1u << 20));
    disks.CopyFileInto(0, start, Image(GetParam()));
    const std::string out = m_scratch / "out.img";

    // WorkerArguments builds the argv the worker passes: source name, byte offset, recovery
    // password and output path.
    const int result =
        m_library.Main(DecryptLibraryRunner::WorkerArguments(kDrive0, start, Info(GetParam()).recoveryPassword, out));
    // The return of main and the later get_return_value must agree.
    EXPECT_EQ(result, kResultDone);
    EXPECT_EQ(m_library.ReturnValue(), kResultDone);
    EXPECT_EQ(FileSha256(out), Info(GetParam()).sha256);
    // The volume-size counter equals the image's size, and on success the decrypted-bytes counter
    // has reached that same total.
    EXPECT_EQ(m_library.SizeofVolume(), FileSize(Image(GetParam())));
    EXPECT_EQ(m_library.SizeofDecryptData(), m_library.SizeofVolume());
    ExpectFolderHolds({"out.img"});
}

INSTANTIATE_TEST_SUITE_P(AllMethods, WorkerVectorTest, ::testing::ValuesIn(kRealVolumeNames));

TEST_F(DiskExportsTest, UserPasswordOption)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    // User-password unlocking is checked on the AES-XTS volume; -u carries the password glued to
    // the option, as -p does.
    const std::string name = "bitlk-aes-xts-128";
    const std::string out = m_scratch / "out.img";
    EXPECT_EQ(m_library.Main({"disk", "-V", Image(name), "-u" + Info(name).userPassword, out}), kResultDone);
    EXPECT_EQ(FileSha256(out), Info(name).sha256);
}

TEST_F(DiskExportsTest, AnExistingOutputIsReplacedOnlyBySuccess)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string out = m_scratch / "out.img";
    WriteTextFile(out, kExistingContent);
    // Well formed: each six-digit group is a multiple of 11 (0, 11, 22 … 77), so the expected code
    // is WrongPassword rather than a format error.
    const std::string wrong = "000000-000011-000022-000033-000044-000055-000066-000077";
    // The failed run must leave the old file byte for byte and no temporary file beside it.
    EXPECT_EQ(m_library.Main({"disk", "-V", Image(kCbcVolume), "-o", "0", "-p" + wrong, out}), kResultWrongPassword);
    EXPECT_EQ(ReadTextFile(out), kExistingContent);
    ExpectFolderHolds({"out.img"});

    // The same path then succeeds with no -o, and the new image replaces the old content.
    EXPECT_EQ(m_library.Main({"disk", "-V", Image(kCbcVolume), "-p" + Info(kCbcVolume).recoveryPassword, out}), kResultDone);
    EXPECT_EQ(FileSha256(out), Info(kCbcVolume).sha256);
    ExpectFolderHolds({"out.img"});
}

// One argument list that must fail with a known code before any output is written.
struct FailingRun {
    const char* name;
    std::vector<std::string> middle;  // between "disk" and the output
    // Both main's return and get_return_value must equal this.
    int expected;
};

// Takes a by value so the append builds a new list; used to put the middle arguments between
// "disk" and the output.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FailingRunTest : public DiskExportsTest, public ::testing::WithParamInterface<FailingRun>
{
};

// Failures found before the volume is read need no real volume: the source does not exist,
// so a password error proves the password was checked first.
TEST_P(FailingRunTest, ReportsItsCodeAndLeavesTheOutputAlone)
{
    const std::string out = m_scratch / "out.img";
    // The output exists before the run so the test can see afterwards that it was not touched.
    WriteTextFile(out, kExistingContent);
    // A 1 MiB file of zeros: readable but not a BitLocker volume. It stays in the scratch folder,
    // which is why ExpectFolderHolds lists it.
    WriteTextFile(m_scratch / "zeros.img", std::string(1 << 20, '\0'));
    // Pipe and folder sources live in a second folder, so they never appear among the scratch
    // folder's expected names.
    ScratchFolder inputs;
    // mkfifo must succeed, or the sourceIsANamedPipe case would be testing a missing file instead.
    ASSERT_EQ(::mkfifo((inputs / "source.pipe").c_str(), 0600), 0);
    std::vector<std::string> middle = GetParam().middle;
    // The placeholders ZEROS, PIPE and FOLDER become real paths here, because the parameter list
    // is built before any of these folders exist.
    for (std::string& arg : middle) {
        if (arg == "ZEROS")
            arg = m_scratch / "zeros.img";
        else if (arg == "PIPE")
            arg = inputs / "source.pipe";
        else if (arg == "FOLDER")
            arg = inputs.Path();
    }
    // argv is "disk", then the case's middle arguments, then the output path last.
    const int result = m_library.Main(Concat(Concat({"disk"}, middle), {out}));
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(m_library.ReturnValue(), GetParam().expected);
    // A volume size of 0 shows that no failing run got as far as sizing a volume.
    EXPECT_EQ(m_library.SizeofVolume(), 0u);
    EXPECT_EQ(ReadTextFile(out), kExistingContent);
    ExpectFolderHolds({"out.img", "zeros.img"});
}

// A recovery password that passes the format checks: eight groups, each a multiple of 11 (235818 =
// 11 × 21438). Cases that test something other than the password use it.
const std::string kValidRp = "-p235818-357951-253979-013365-241120-245575-342914-591910";

// groupNotDivisibleBy11 raises the first group to 235819, one past a multiple of 11;
// groupAbove720885 uses 720896 = 11 × 65536, which passes the divisibility test, so only the upper
// bound can reject it. offsetPastTheSource gives -o 1099511627776 (1 << 40) on a 1 MiB file and
// expects NotBitLocker, not SourceUnreadable. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Codes, FailingRunTest,
    ::testing::Values(
        FailingRun{"sevenGroups", {"-V", "/nonexistent", "-p235818-357951-253979-013365-241120-245575-342914"}, kResultMalformedPassword},
        FailingRun{"groupNotDivisibleBy11", {"-V", "/nonexistent", "-p235819-357951-253979-013365-241120-245575-342914-591910"}, kResultRecoveryGroupsFail},
        FailingRun{"groupAbove720885", {"-V", "/nonexistent", "-p720896-357951-253979-013365-241120-245575-342914-591910"}, kResultRecoveryGroupsFail},
        FailingRun{"letters", {"-V", "/nonexistent", "-p23581A-357951-253979-013365-241120-245575-342914-591910"}, kResultMalformedPassword},
        FailingRun{"emptyPassword", {"-V", "/nonexistent", "-p", ""}, kResultMalformedPassword},
        FailingRun{"unknownOption", {"-V", "ZEROS", "-q", kValidRp}, kResultBadArguments},
        FailingRun{"noSource", {"-o", "0", kValidRp}, kResultBadArguments},
        FailingRun{"sourceMissing", {"-V", "/nonexistent", kValidRp}, kResultSourceUnreadable},
        FailingRun{"physicalDriveMissing", {"-V", "\\\\.\\PHYSICALDRIVE99", kValidRp}, kResultSourceUnreadable},
        FailingRun{"notBitLocker", {"-V", "ZEROS", kValidRp}, kResultNotBitLocker},
        FailingRun{"sourceIsANamedPipe", {"-V", "PIPE", kValidRp}, kResultSourceNotFileOrDevice},
        FailingRun{"sourceIsAFolder", {"-V", "FOLDER", kValidRp}, kResultSourceNotFileOrDevice},
        FailingRun{"offsetPastTheSource", {"-V", "ZEROS", "-o", "1099511627776", kValidRp}, kResultNotBitLocker}),
    [](const auto& info) { return std::string(info.param.name); });

// The output's folder does not exist, so nothing may be created; the expected code is
// OutputNotWritable combined with ENOENT by WithSystemError.
TEST_F(DiskExportsTest, NoOutputIsWrittenWithoutAWritableFolder)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string out = m_scratch / "missing-folder/out.img";
    EXPECT_EQ(m_library.Main({"disk", "-V", Image(kCbcVolume), "-p" + Info(kCbcVolume).recoveryPassword, out}),
              WithSystemError(kResultOutputNotWritable, ENOENT));
    // Not even the missing folder is made.
    ExpectFolderHolds({});
}

TEST_F(DiskExportsTest, TheSourceIsNeverTheOutput)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    // Here the volume fills the whole disk, so the runs below pass -o 0.
    DiskFolder disks;
    disks.CreateDisk(0, FileSize(Image(kCbcVolume)));
    disks.CopyFileInto(0, 0, Image(kCbcVolume));
    const std::string source = disks.DiskPath(0);
    const std::string link = m_scratch / "link.img";
    // A symlink is a second name for the same file and must be caught as well.
    ASSERT_EQ(::symlink(source.c_str(), link.c_str()), 0);
    const std::string before = FileSha256(source);
    const std::string rp = "-p" + Info(kCbcVolume).recoveryPassword;

    // Three spellings of the output (file path, symlink, drive name) are tried against two
    // spellings of the source (drive name, file path), and all six pairs must be refused.
    for (const std::string& out : {source, link, std::string(kDrive0)}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(m_library.Main({"disk", "-V", kDrive0, "-o", "0", rp, out}), kResultOutputIsSource);
        EXPECT_EQ(m_library.Main({"disk", "-V", source, "-o", "0", rp, out}), kResultOutputIsSource);
    }
    // The source's hash is unchanged, and neither the scratch folder nor the disk folder gained a
    // file.
    EXPECT_EQ(FileSha256(source), before);
    ExpectFolderHolds({"link.img"});
    EXPECT_EQ(NamesIn(disks.Path()), std::set<std::string>{"PHYSICALDRIVE0"});
}

TEST_F(DiskExportsTest, ANameTooLongIsRefusedBeforeTheSourceIsRead)
{
    // The source does not exist: the name is judged first, not after a whole decryption.
    const std::string out = m_scratch / (std::string(296, 'n') + ".img");
    // The final name is 296 + 4 = 300 characters; the expected code shows the name is refused
    // before the missing source is reported.
    EXPECT_EQ(m_library.Main({"disk", "-V", "/nonexistent", kValidRp, out}), kResultOutputNameTooLong);
    ExpectFolderHolds({});
}

// A loop device is another name for the bytes of its backing file, in either direction.
TEST_F(DiskExportsTest, NoLoopDeviceLetsTheOutputReachTheSource)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    DiskFolder disks;
    // The volume sits 1 MiB into the disk file, as in the worker test.
    const std::uint64_t start = 1u << 20;
    const std::uint64_t volumeSize = FileSize(Image(kCbcVolume));
    disks.CreateDisk(0, start + volumeSize + (1u << 20));
    disks.CopyFileInto(0, start, Image(kCbcVolume));
    const std::string source = disks.DiskPath(0);
    const std::string before = FileSha256(source);
    const std::string rp = "-p" + Info(kCbcVolume).recoveryPassword;
    const std::string offset = std::to_string(start);

    // A loop device over all of the file; where one cannot be made, the test is skipped.
    const LoopDevice overWholeSource(source);
    SKIP_WITHOUT_LOOP_DEVICE(overWholeSource);
    // A second loop device over only the volume's bytes, starting at byte 1048576 of the file.
    const LoopDevice overTheVolume(source, start, volumeSize);
    SKIP_WITHOUT_LOOP_DEVICE(overTheVolume);
    // Each case reaches the same bytes twice, once as source and once as output, through different
    // names. Where the source is the loop device over the volume, the offset drops to 0.
    const struct {
        const char* name;
        std::string source, offset, output;
    } cases[] = {
        {"output a loop device over the whole source file", source, offset, overWholeSource.Path()},
        {"output a loop device over the volume's bytes", source, offset, overTheVolume.Path()},
        {"source a loop device, output its backing file", overWholeSource.Path(), offset, source},
        {"source a loop device at the volume, output its backing file", overTheVolume.Path(), "0", source},
        {"source and output two loop devices over the same file", overTheVolume.Path(), "0", overWholeSource.Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused every time, with no bytes decrypted before the refusal.
        EXPECT_EQ(m_library.Main({"disk", "-V", c.source, "-o", c.offset, rp, c.output}), kResultOutputIsSource);
        EXPECT_EQ(m_library.SizeofDecryptData(), 0u);
    }
    // The backing file never changed, and the disk folder still holds only its disk.
    EXPECT_EQ(FileSha256(source), before);
    EXPECT_EQ(NamesIn(disks.Path()), std::set<std::string>{"PHYSICALDRIVE0"});

    // The loop device itself is a good source for an output elsewhere.
    const std::string out = m_scratch / "out.img";
    // No -o here: this loop device begins exactly at the volume.
    EXPECT_EQ(m_library.Main({"disk", "-V", overTheVolume.Path(), rp, out}), kResultDone);
    EXPECT_EQ(FileSha256(out), Info(kCbcVolume).sha256);
    EXPECT_EQ(FileSha256(source), before);
}

// An image cut short, as an interrupted disk copy leaves it: decrypted to the volume's size, the
// tail zeros, the range in the list beside the image; a clean run after it takes the list away.
TEST_F(DiskExportsTest, AnImageCutShortIsDecryptedAsFarAsItGoesAndTheRestListed)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    ScratchFolder inputs;
    const std::string cut = inputs / "cut.img";
    // 0x3800000 = 58720256 bytes, which is 56 MiB of the 100 MiB volume.
    const std::uint64_t kept = 0x3800000;
    // head -c copies only the first kept bytes of the image; the shell command must succeed.
    ASSERT_EQ(std::system(("head -c " + std::to_string(kept) + " '" + Image(kCbcVolume) + "' > '" + cut + "'").c_str()), 0);
    const std::string rp = "-p" + Info(kCbcVolume).recoveryPassword;
    const std::string out = m_scratch / "out.img";
    // The list of unreadable ranges goes beside the output as <output>.unreadable.txt.
    const std::string list = out + ".unreadable.txt";

    // A short source is not a failure: the run ends with its own code for done with unreadable
    // ranges.
    EXPECT_EQ(m_library.Main({"disk", "-V", cut, rp, out}), kResultDoneWithUnreadable);
    EXPECT_EQ(m_library.ReturnValue(), kResultDoneWithUnreadable);
    // The output still has the full volume size of 104857600 bytes.
    EXPECT_EQ(FileSize(out), kVolumeSize);
    // One line, offset then length: "58720256 46137344", the 44 MiB from the cut to the volume's
    // end.
    EXPECT_EQ(ReadTextFile(list), std::to_string(kept) + " " + std::to_string(kVolumeSize - kept) + "\n");
    // The first MiB past the cut reads back as zeros.
    EXPECT_EQ(ReadFileBytes(out, kept, 1u << 20), std::vector<std::uint8_t>(1u << 20, 0));
    // Saved to compare with the result of the full run below.
    const std::vector<std::uint8_t> head = ReadFileBytes(out, 0, kept);
    ExpectFolderHolds({"out.img", "out.img.unreadable.txt"});

    // A clean run over the same output replaces it whole and removes the list.
    EXPECT_EQ(m_library.Main({"disk", "-V", Image(kCbcVolume), rp, out}), kResultDone);
    EXPECT_EQ(FileSha256(out), Info(kCbcVolume).sha256);
    EXPECT_EQ(ReadFileBytes(out, 0, kept), head) << "everything before the cut was decrypted";
    ExpectFolderHolds({"out.img"});
}

TEST_F(DiskExportsTest, CountersAndResultStartCleanOnEveryRun)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string out = m_scratch / "out.img";
    const std::string rp = "-p" + Info(kCbcVolume).recoveryPassword;
    const std::string wrong = "-p000000-000011-000022-000033-000044-000055-000066-000077";

    // A stop asked for while nothing runs does not carry over into the next run.
    m_library.StopRun();
    ASSERT_EQ(m_library.Main({"disk", "-V", Image(kCbcVolume), rp, out}), kResultDone);
    EXPECT_EQ(m_library.SizeofVolume(), kVolumeSize);
    EXPECT_EQ(m_library.SizeofDecryptData(), kVolumeSize);

    // A failing run after a successful one resets both counters to 0 instead of keeping the last
    // totals.
    EXPECT_EQ(m_library.Main({"disk", "-V", Image(kCbcVolume), wrong, m_scratch / "other.img"}), kResultWrongPassword);
    EXPECT_EQ(m_library.ReturnValue(), kResultWrongPassword);
    EXPECT_EQ(m_library.SizeofVolume(), 0u);
    EXPECT_EQ(m_library.SizeofDecryptData(), 0u);
    // other.img was never created.
    ExpectFolderHolds({"out.img"});
}

TEST_F(DiskExportsTest, SetVolumeSizeMustMatchAndAppliesToOneRun)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string out = m_scratch / "out.img";
    const std::string rp = "-p" + Info(kCbcVolume).recoveryPassword;

    // 512 bytes short of the real size: the run refuses and writes nothing.
    m_library.SetVolumeSize(kVolumeSize - 512);
    EXPECT_EQ(m_library.Main({"disk", "-V", Image(kCbcVolume), rp, out}), kResultVolumeSizeMismatch);
    ExpectFolderHolds({});

    // Set to the exact size, the run goes ahead.
    m_library.SetVolumeSize(kVolumeSize);
    EXPECT_EQ(m_library.Main({"disk", "-V", Image(kCbcVolume), rp, out}), kResultDone);
    EXPECT_EQ(FileSha256(out), Info(kCbcVolume).sha256);

    // Not set again: 0, the volume's own size.
    EXPECT_EQ(m_library.Main({"disk", "-V", Image(kCbcVolume), rp, out}), kResultDone);
}

TEST_F(DiskExportsTest, StopRunFromAnotherThreadEndsTheRunAndNoSecondRunOverlapsIt)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    // A named pipe as output holds the run at its first chunk until the reader has asked for
    // the stop, so the stop lands mid-run every time.
    const std::string out = m_scratch / "out.pipe";
    // A FIFO as the output: each write blocks until the reader takes data, so the run can be held
    // at a known point.
    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
    // Opened before the run, so the run finds a reader; poll() waits for the first data
    // (a FIFO that never had a writer does not report a hang-up).
    const int fd = ::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Shared with the reader thread, so these are atomic.
    std::atomic<unsigned long long> seenTotal{0}, bytesRead{0};
    std::atomic<int> secondRun{0}, outcomeWhileRunning{0};
    std::thread reader([&] {
        // Blocks until the run's first write arrives.
        pollfd waitForData{fd, POLLIN, 0};
        ::poll(&waitForData, 1, -1);
        ::fcntl(fd, F_SETFL, 0);
        // The run is now held inside its first write: a second run is turned away untouched.
        outcomeWhileRunning = m_library.ReturnValue();
        // A second call while the first run is in progress, with no password and a missing source:
        // it must come back Busy, not as a source or argument error.
        secondRun = m_library.Main({"disk", "-V", "/nonexistent", m_scratch / "second.img"});
        std::vector<char> buffer(1 << 16);
        // The first read frees room in the pipe, so the run may write a little more before it sees
        // the stop.
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // Mid-run, the volume size is already the full 104857600.
        seenTotal = m_library.SizeofVolume();
        m_library.StopRun();
        // Drains the pipe until the run closes its end (read returns 0), so the run never stays
        // blocked on a full pipe after the stop.
        while (n > 0) {
            bytesRead += static_cast<unsigned long long>(n);
            n = ::read(fd, buffer.data(), buffer.size());
        }
        ::close(fd);
    });
    // The run under test is on this thread; it returns only after the reader has stopped it.
    const int result = m_library.Main({"disk", "-V", Image(kCbcVolume), "-p" + Info(kCbcVolume).recoveryPassword, out});
    reader.join();
    EXPECT_EQ(result, kResultStopped);
    EXPECT_EQ(m_library.ReturnValue(), kResultStopped);
    // While the run was in progress, get_return_value reported no outcome yet.
    EXPECT_EQ(outcomeWhileRunning.load(), kResultNoOutcomeYet);
    EXPECT_EQ(secondRun.load(), kResultBusy);
    EXPECT_EQ(seenTotal.load(), kVolumeSize);
    // Some bytes reached the pipe, but fewer than the whole volume, so the stop landed mid-run.
    EXPECT_GT(bytesRead.load(), 0u);
    EXPECT_LT(bytesRead.load(), kVolumeSize);
    ExpectFolderHolds({"out.pipe"});
}

TEST(DiskLibraryExports, OnlyTheSixEntryPoints)
{
    // nm -D --defined-only lists the dynamic symbols the library defines itself, one per line,
    // each ending in its name.
    const std::string command = std::string("nm -D --defined-only '") + KB_DECRYPT_LIBRARY + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // Strips the newline, then takes the text after the last space as the symbol name.
        text.erase(text.find_last_not_of("\n") + 1);
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    // pclose returns 0 only if nm exited with status 0.
    ASSERT_EQ(::pclose(pipe), 0);
    // Exactly these six names, with nothing else exported.
    EXPECT_EQ(names, (std::set<std::string>{"main", "get_sizeof_volume", "get_sizeof_decrypt_data", "stop_run",
                                            "get_return_value", "set_volume_size"}));
}

}  // namespace
