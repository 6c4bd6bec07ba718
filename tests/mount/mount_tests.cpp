// Mounting a BitLocker volume read-only from the command line: the decrypted image and the file
// system it holds show exactly what a whole decryption gives, an unreadable source sector fails
// the read that touches it, nothing can be written, and every way of ending leaves nothing mounted.
#include "synthetic_ntfs_volume.h"
#include "tests/cli/cli_process.h"
#include "faulty_fuse_file.h"
#include "platform/fuse_file_server.h"
#include "platform/mount_table.h"
#include "test_volumes.h"
#include "tests/bitlocker/real_volumes.h"
#include "tests/bitlocker/volume_files.h"
#include "tests/bitlocker_synth/scratch_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using kb::synth::ScratchFolder;

namespace {

// 180,000 ms is three minutes to wait for the ready line.
constexpr int kReadyWaitMs = 180000;  // unlocking runs the key stretch, slow under sanitizers
const char* const kXtsVolume = "bitlk-aes-xts-128";

// Turns an errno value into its message text for failure output.
std::string Errno(int error) { return std::strerror(error); }

// Looks the absolute form of the folder up in the mount table, so a relative path still finds its
// entry.
bool IsMountPoint(const std::string& folder)
{
    kb::platform::MountEntry entry;
    return kb::platform::FindMount(kb::platform::AbsolutePath(folder), &entry);
}

// The folder of the image a file-system mount at the mount point stands on: the source the
// driver names, or the file behind the loop device it names.
std::string PrivateFolderUnder(const std::string& mountPoint)
{
    kb::platform::MountEntry entry;
    if (!kb::platform::FindMount(kb::platform::AbsolutePath(mountPoint), &entry))
        return {};
    return entry.source.substr(0, entry.source.rfind('/'));
}

// A running mount command and its ready line.
struct RunningMount {
    std::unique_ptr<CliProcess> process;
    // The first line the mount command writes to stdout. An empty string means none came within
    // the wait, and the tests then call Finish to show stderr.
    std::string ready;
};

class MountTest : public ::testing::Test
{
protected:
    // Skips the test unless it runs as root and FUSE is available. It then creates the empty mount
    // point inside this test's own scratch folder.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting needs root; the mount tests are skipped";
        const std::string noFuse = kb::platform::FuseUnavailableReason();
        if (!noFuse.empty())
            GTEST_SKIP() << noFuse << "; the mount tests are skipped";
        m_mountPoint = m_scratch / "mnt";
        ASSERT_EQ(::mkdir(m_mountPoint.c_str(), 0755), 0);
    }

    void TearDown() override
    {
        // A failed test must not leave its mount behind for the next one.
        if (!m_mountPoint.empty() && IsMountPoint(m_mountPoint))
            ::umount2(m_mountPoint.c_str(), MNT_DETACH);
    }

    const TestVolume& Real(const std::string& name)
    {
        return RealVolumes::Get().Info(name);
    }

    // The arguments are mount, source, mount point and recovery password, then any extra flags.
    // The call blocks until the first stdout line arrives or kReadyWaitMs passes.
    RunningMount StartMount(const std::string& source, const std::string& password, std::vector<std::string> extra = {})
    {
        std::vector<std::string> arguments = {"mount", source, m_mountPoint, "--recovery-password", password};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        RunningMount mount;
        mount.process = std::make_unique<CliProcess>(arguments);
        mount.ready = mount.process->ReadOutLine(kReadyWaitMs);
        return mount;
    }

    // Ends the mount with the unmount command and checks that it and the mount ended well.
    void UnmountAndFinish(RunningMount& mount)
    {
        const CliResult unmount = RunCli({"unmount", m_mountPoint});
        EXPECT_EQ(unmount.exitCode, 0) << unmount.err;
        const CliResult ended = mount.process->Finish();
        EXPECT_EQ(ended.exitCode, 0) << ended.err;
    }

    // Checks three things: the mount point is no longer mounted, the private folder is neither
    // mounted nor present, and no mount-table entry carries the prefix the program's private
    // folders use.
    void ExpectNothingLeft(const std::string& privateFolder = {})
    {
        EXPECT_FALSE(IsMountPoint(m_mountPoint)) << m_mountPoint << " is still mounted";
        if (!privateFolder.empty()) {
            EXPECT_FALSE(IsMountPoint(privateFolder)) << privateFolder << " is still mounted";
            struct stat st {};
            EXPECT_NE(::stat(privateFolder.c_str(), &st), 0) << privateFolder << " is still there";
        }
        for (const kb::platform::MountEntry& entry : kb::platform::ReadMountTable())
            EXPECT_EQ(entry.mountPoint.find("kestrin-bitlocker-mount-"), std::string::npos) << entry.mountPoint;
    }

    ScratchFolder m_scratch;
    std::string m_mountPoint;
};

// What a write attempt gives, or 0 when it was let through.
int WriteError(const std::string& path, int flags)
{
    // Opens with O_CLOEXEC and closes any handle that succeeds at once. The result is the errno of
    // a refused open, or 0.
    const int handle = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (handle >= 0) {
        ::close(handle);
        return 0;
    }
    return errno;
}

// Five attempts must each fail: opening write-only, opening read-write, creating a file, creating
// a folder, and removing the existing file.
void ExpectWritesFail(const std::string& existing, const std::string& folder)
{
    EXPECT_NE(WriteError(existing, O_WRONLY), 0) << existing << " opened for writing";
    EXPECT_NE(WriteError(existing, O_RDWR), 0) << existing << " opened for reading and writing";
    EXPECT_NE(WriteError(folder + "/new.txt", O_WRONLY | O_CREAT), 0) << "a file was created in " << folder;
    EXPECT_NE(::mkdir((folder + "/new folder").c_str(), 0755), 0) << "a folder was created in " << folder;
    EXPECT_NE(::unlink(existing.c_str()), 0) << existing << " was removed";
}

TEST_F(MountTest, RawImageOfEveryRealVolumeIsItsCorrectDecryption)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    for (const char* name : kRealVolumeNames) {
        SCOPED_TRACE(name);
        // --raw exposes the decrypted image as volume.img, and --json makes the ready line JSON.
        // The line must name the absolute mount point and raw:true.
        RunningMount mount = StartMount(RealVolumes::Get().Image(name), Real(name).recoveryPassword, {"--raw", "--json"});
        ASSERT_NE(mount.ready, "") << mount.process->Finish().err;
        const std::string image = m_mountPoint + "/volume.img";
        EXPECT_NE(mount.ready.find("\"mounted\":\"" + kb::platform::AbsolutePath(m_mountPoint) + "\""),
                  std::string::npos) << mount.ready;
        EXPECT_NE(mount.ready.find("\"raw\":true"), std::string::npos) << mount.ready;
        EXPECT_EQ(FileSha256(image), Real(name).sha256);
        ExpectWritesFail(image, m_mountPoint);
        UnmountAndFinish(mount);
        ExpectNothingLeft();
    }
}

TEST_F(MountTest, ReadsAnywhereInTheImageGiveTheBytesOfAWholeDecryption)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string whole = m_scratch / "whole.img";
    // The decrypt command writes the whole decryption as the reference that every mounted read is
    // compared against.
    const CliResult decrypted = RunCli({"decrypt", RealVolumes::Get().Image(kXtsVolume), "-o", whole,
                                        "--recovery-password", Real(kXtsVolume).recoveryPassword});
    ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
    RunningMount mount = StartMount(RealVolumes::Get().Image(kXtsVolume), Real(kXtsVolume).recoveryPassword, {"--raw"});
    ASSERT_NE(mount.ready, "") << mount.process->Finish().err;
    const std::string image = m_mountPoint + "/volume.img";
    const std::uint64_t size = FileSize(whole);
    ASSERT_EQ(FileSize(image), size);

    const int handle = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0) << Errno(errno);
    const struct {
        std::uint64_t offset;
        std::size_t size;
    } ranges[] = {
        {0, 1}, {511, 2}, {1, 4096}, {4095, 8193}, {123457, 3 * 65536 + 17}, {size / 2 - 1, 1 << 20},
        {size - 700, 700}, {size - 3, 100}, {size - (3 << 20) + 5, 4 << 20}, {size, 10}, {size + 4096, 1},
    };
    for (const auto& range : ranges) {
        const std::size_t expectedCount =
            range.offset >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(range.size, size - range.offset));
        std::vector<std::uint8_t> got(range.size);
        const ssize_t count = ::pread(handle, got.data(), range.size, static_cast<off_t>(range.offset));
        ASSERT_EQ(count, static_cast<ssize_t>(expectedCount)) << "read of " << range.size << " at " << range.offset;
        // The buffer is cut to the bytes actually read, so only those are compared with the
        // reference.
        got.resize(expectedCount);
        EXPECT_TRUE(got == ReadFileBytes(whole, range.offset, expectedCount))
            << "read of " << range.size << " at " << range.offset << " differs from the whole decryption";
    }
    ::close(handle);
    UnmountAndFinish(mount);
    ExpectNothingLeft();
}

TEST_F(MountTest, AnUnreadableSourceSectorFailsTheReadsThatTouchIt)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    // The image is served through a FUSE file whose given byte ranges fail, so the source device
    // itself reports read errors.
    FaultyFuseFile source(RealVolumes::Get().Image(kXtsVolume));
    SKIP_WITHOUT_FUSE(source);
    // 3 << 20 is 3,145,728, the start of the 512-byte range made to fail.
    constexpr std::uint64_t kBad = 3 << 20;  // well inside the encrypted part
    source.Fail(kBad, 512);
    RunningMount mount = StartMount(source.Path(), Real(kXtsVolume).recoveryPassword, {"--raw"});
    ASSERT_NE(mount.ready, "") << mount.process->Finish().err;

    const int handle = ::open((m_mountPoint + "/volume.img").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0) << Errno(errno);
    std::vector<std::uint8_t> buffer(1 << 20);
    const struct {
        const char* name;
        std::uint64_t offset;
        std::size_t size;
        bool fails;
    } reads[] = {
        {"the sector itself", kBad, 512, true},
        {"a large read across it", kBad - 300000, 1 << 20, true},
        {"a read ending in it", kBad - 4096, 4097, true},
        {"the bytes before it", kBad - 65536, 65536, false},
        {"the bytes after it", kBad + 4096, 65536, false},
    };
    for (const auto& read : reads) {
        const ssize_t count = ::pread(handle, buffer.data(), read.size, static_cast<off_t>(read.offset));
        if (read.fails) {
            EXPECT_EQ(count, -1) << read.name;
            EXPECT_EQ(errno, EIO) << read.name << ": " << Errno(errno);
        } else {
            EXPECT_EQ(count, static_cast<ssize_t>(read.size)) << read.name << ": " << Errno(errno);
        }
    }
    // This confirms the bad range was actually requested from the source, so the EIO came from it.
    EXPECT_GT(source.FailuresIn(kBad, 512), 0u);
    ::close(handle);
    UnmountAndFinish(mount);
    ExpectNothingLeft();
}

// A file system mounted by its driver, or the image itself, ended in every way a user ends it.
TEST_F(MountTest, EveryWayOfEndingLeavesNothingMounted)
{
    SyntheticNtfsVolume volume;
    const std::string whyNot = volume.Make(m_scratch.Path());
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
    const struct {
        const char* name;
        bool raw;
        int signal;       // 0: unmounted instead
        bool withUmount;  // the system's umount rather than the unmount command
    } cases[] = {
        {"unmount command", false, 0, false},
        {"the system's umount", false, 0, true},
        {"SIGTERM", false, SIGTERM, false},
        {"Ctrl-C", false, SIGINT, false},
        {"closed terminal", false, SIGHUP, false},
        {"unmount command on the raw image", true, 0, false},
        {"the system's umount of the raw image", true, 0, true},
        {"SIGTERM on the raw image", true, SIGTERM, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extra = {"--json"};
        if (c.raw)
            extra.push_back("--raw");
        RunningMount mount = StartMount(volume.Image(), SyntheticNtfsVolume::RecoveryPassword(), extra);
        ASSERT_NE(mount.ready, "") << mount.process->Finish().err;
        // Even with --raw, the ready line reports the file system found inside the image.
        EXPECT_NE(mount.ready.find("\"file_system\":\"ntfs\""), std::string::npos) << mount.ready;
        const std::string privateFolder = c.raw ? std::string() : PrivateFolderUnder(m_mountPoint);
        if (!c.raw) {
            // Without --raw, the NTFS mount stands on an image in a private folder, whose name
            // carries the program's prefix.
            EXPECT_NE(privateFolder.find("kestrin-bitlocker-mount-"), std::string::npos) << privateFolder;
        }
        if (c.signal != 0) {
            ::kill(mount.process->Pid(), c.signal);
        } else if (c.withUmount) {
            EXPECT_EQ(::umount2(m_mountPoint.c_str(), 0), 0) << Errno(errno);
        } else {
            const CliResult unmount = RunCli({"unmount", m_mountPoint});
            EXPECT_EQ(unmount.exitCode, 0) << unmount.err;
        }
        const CliResult ended = mount.process->Finish();
        EXPECT_EQ(ended.exitCode, 0) << ended.err;
        EXPECT_NE(ended.out.find("\"unmounted\""), std::string::npos) << ended.out;
        ExpectNothingLeft(privateFolder);
    }
}

TEST_F(MountTest, FileSystemOfAVolumeShowsItsFilesAndTakesNoWrites)
{
    SyntheticNtfsVolume volume;
    const std::string whyNot = volume.Make(m_scratch.Path());
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
    RunningMount mount = StartMount(volume.Image(), SyntheticNtfsVolume::RecoveryPassword());
    ASSERT_NE(mount.ready, "") << mount.process->Finish().err;
    EXPECT_NE(mount.ready.find("NTFS"), std::string::npos) << mount.ready;
    const std::string privateFolder = PrivateFolderUnder(m_mountPoint);

    std::vector<std::string> listed;
    // Names starting with '$' and System Volume Information are NTFS metadata and are left out.
    // listed is not sorted here, so the comparison relies on NamesIn giving names in sorted order.
    for (const std::string& name : kb::synth::NamesIn(m_mountPoint))
        if (name.compare(0, 1, "$") != 0 && name != "System Volume Information")
            listed.push_back(name);
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : volume.Files())
        expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const auto& [name, bytes] : volume.Files())
        EXPECT_TRUE(ReadFileBytes(m_mountPoint + "/" + name, 0, bytes.size() + 1) == bytes) << name;
    ExpectWritesFail(m_mountPoint + "/notes.txt", m_mountPoint);

    UnmountAndFinish(mount);
    ExpectNothingLeft(privateFolder);
}

// Reuses the fixture, so the root and FUSE skips and the empty mount point apply here too.
class MountRefusalTest : public MountTest {};

TEST_F(MountRefusalTest, RefusesWithOneLineAndMountsNothing)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::string image = RealVolumes::Get().Image(kXtsVolume);
    const std::string password = Real(kXtsVolume).recoveryPassword;
    const std::string full = m_scratch / "full";
    ASSERT_EQ(::mkdir(full.c_str(), 0755), 0);
    WriteTextFile(full + "/keep.txt", "mine");
    const std::string file = m_scratch / "file";
    WriteTextFile(file, "not a folder");
    const std::string mounted = m_scratch / "mounted";
    ASSERT_EQ(::mkdir(mounted.c_str(), 0755), 0);
    // A 1 MiB tmpfs gives a folder that is already a mount point, but not one this program made.
    ASSERT_EQ(::mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m"), 0) << Errno(errno);

    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* says;
    } cases[] = {
        {"missing mount point", {"mount", image, m_scratch / "none", "--recovery-password", password}, 1, "does not exist"},
        {"a file", {"mount", image, file, "--recovery-password", password}, 1, "not a folder"},
        {"not empty", {"mount", image, full, "--recovery-password", password}, 1, "not an empty folder"},
        {"already a mount point", {"mount", image, mounted, "--recovery-password", password}, 1, "mounted at"},
        {"wrong recovery password",
         {"mount", image, m_mountPoint, "--recovery-password", "111111-111111-111111-111111-111111-111111-111111-111111"},
         2, "wrong password"},
        {"unmount of a folder with nothing mounted", {"unmount", m_mountPoint}, 1, "nothing this program mounted"},
        {"unmount of another file system", {"unmount", mounted}, 1, "nothing this program mounted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult result = RunCli(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(IsMountPoint(m_mountPoint));
    }
    EXPECT_TRUE(IsMountPoint(mounted));
    EXPECT_EQ(ReadTextFile(full + "/keep.txt"), "mine");
    ::umount2(mounted.c_str(), 0);
    ExpectNothingLeft();
}

}  // namespace
