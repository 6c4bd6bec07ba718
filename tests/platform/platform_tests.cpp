// The platform layer on image files and on a disk folder made by the test.
#include "disk_folder.h"
#include "platform/disk_namespace.h"
#include "platform/disk_queries.h"
#include "platform/dynamic_library.h"
#include "platform/last_error.h"
#include "platform/native_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kb::platform;

namespace {

// number is checked only when isDrive is true.
struct DrivePathCase {
    const char* path;
    bool isDrive;
    unsigned number;
};

class DrivePathTest : public ::testing::TestWithParam<DrivePathCase> {};

TEST_P(DrivePathTest, RecognisesPhysicalDriveNames)
{
    const auto& c = GetParam();
    // Starting at 999 catches a parse that reports success without writing the number, since no
    // expected number is 999.
    unsigned n = 999;
    EXPECT_EQ(ParsePhysicalDrivePath(c.path, &n), c.isDrive) << c.path;
    if (c.isDrive) {
        EXPECT_EQ(n, c.number);
        // The one name the program gives disk n is one that names disk n.
        EXPECT_EQ(PhysicalDrivePath(n), std::string("\\\\.\\PHYSICALDRIVE") + std::to_string(n));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, DrivePathTest,
                         ::testing::Values(DrivePathCase{"\\\\.\\PHYSICALDRIVE0", true, 0},
                                           DrivePathCase{"\\\\.\\physicaldrive3", true, 3},
                                           DrivePathCase{"\\\\.\\PhysicalDrive12", true, 12},
                                           DrivePathCase{"\\\\.\\PHYSICALDRIVE", false, 0},
                                           DrivePathCase{"\\\\.\\PHYSICALDRIVE1a", false, 0},
                                           DrivePathCase{"\\\\.\\PHYSICALDRIVE-1", false, 0},
                                           DrivePathCase{"/dev/sda", false, 0},
                                           DrivePathCase{"PHYSICALDRIVE0", false, 0}));

TEST(ErrorMapping, ErrnoBecomesWindowsCodes)
{
    // Several errno values fold onto one code: EACCES and EPERM both expect 5, and ENOENT, ENXIO
    // and ENODEV all expect 2.
    const std::pair<int, std::uint32_t> table[] = {
        {EACCES, 5}, {EPERM, 5}, {ENOENT, 2}, {ENXIO, 2}, {ENODEV, 2}, {EBUSY, 32},
        {EROFS, 19}, {ENOSPC, 112}, {EINVAL, 87}, {EIO, 1117}, {EBADF, 31}, {EMFILE, 31},
    };
    for (const auto& [err, code] : table)
        EXPECT_EQ(WindowsErrorFromErrno(err), code) << "errno " << err;
}

TEST(LastError, SetByFailureOnlyAndPerThread)
{
    DiskFolder folder;
    folder.CreateDisk(0, 4096);
    // Zeroing first means the 2 below can only come from the failed open.
    SetLastError(0);
    EXPECT_EQ(OpenFile((folder.Path() + "/missing").c_str(), Access::Read, Disposition::OpenExisting), kInvalidHandle);
    EXPECT_EQ(LastError(), 2u);

    // A successful call leaves the value as it was.
    const NativeHandle h = OpenFile(folder.DiskPath(0).c_str(), Access::Read, Disposition::OpenExisting);
    ASSERT_NE(h, kInvalidHandle);
    char buf[16];
    // 16 bytes from a 4096-byte disk succeed. The check after it shows that a success does not
    // reset the last error to zero.
    EXPECT_EQ(ReadFile(h, buf, sizeof buf), 16);
    EXPECT_EQ(LastError(), 2u);

    // Writing through a read-only handle fails and records the failure.
    EXPECT_EQ(WriteFile(h, buf, sizeof buf), -1);
    // A write through a read-only handle is expected to record kErrorGenFailure, not an
    // access-denied code.
    EXPECT_EQ(LastError(), kErrorGenFailure);
    CloseFile(h);

    std::uint32_t seenByOtherThread = 1234;
    // A new thread sees zero, not the code left on this thread, so each thread has its own last
    // error.
    std::thread([&] { seenByOtherThread = LastError(); }).join();
    EXPECT_EQ(seenByOtherThread, 0u);
}

TEST(DiskNamespace, FolderNamesDisksByNumber)
{
    DiskFolder folder;
    // Only disks 0 and 2 exist, leaving number 1 as a gap.
    folder.CreateDisk(0, 512 * 10);
    folder.CreateDisk(2, 512 * 20);
    std::string resolved;
    ASSERT_TRUE(ResolveDevicePath("\\\\.\\PHYSICALDRIVE2", &resolved));
    EXPECT_EQ(resolved, folder.DiskPath(2));
    ASSERT_TRUE(ResolveDevicePath("\\\\.\\physicaldrive0", &resolved));
    EXPECT_EQ(resolved, folder.DiskPath(0));
    // A path that is not a drive name resolves to itself, and the call still reports success.
    ASSERT_TRUE(ResolveDevicePath("/some/image.img", &resolved));
    EXPECT_EQ(resolved, "/some/image.img");

    // Disk 1 is a gap: opening it fails as "file not found".
    EXPECT_EQ(OpenFile("\\\\.\\PHYSICALDRIVE1", Access::QueryOnly, Disposition::OpenExisting), kInvalidHandle);
    EXPECT_EQ(LastError(), 2u);
}

TEST(DiskNamespace, SystemDisksKindAndNaturalOrder)
{
    // A fake listing folder. Only the entry names matter, plus loop1's backing_file attribute.
    const auto dir = std::filesystem::temp_directory_path() / ("kb-sysblock-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    for (const char* name : {"sdb", "sdaa", "sda", "nvme10n1", "nvme2n1", "vda", "xvda", "hdb", "mmcblk0",
                             "mmcblk0boot0", "loop0", "loop1", "ram0", "zram0", "dm-0", "md0", "sr0", "nvme0c0n1"})
        std::filesystem::create_directories(dir / name);
    // Only loop1 gets a backing_file, and only loop1 is in the expected list. loop0, which has
    // none, is left out.
    std::filesystem::create_directories(dir / "loop1" / "loop");
    std::ofstream(dir / "loop1" / "loop" / "backing_file") << "/tmp/x.img\n";

    // Kinds are grouped in the order sd, nvme, vd, xvd, hd, mmcblk, loop. Within a kind, shorter
    // names come first and numbers compare by value, so sdb precedes sdaa and nvme2n1 precedes
    // nvme10n1. The remaining created names, such as mmcblk0boot0, ram0, zram0, dm-0, md0, sr0 and
    // nvme0c0n1, must not appear.
    const std::vector<std::string> expected = {"/dev/sda",     "/dev/sdb",     "/dev/sdaa", "/dev/nvme2n1",
                                               "/dev/nvme10n1", "/dev/vda",     "/dev/xvda", "/dev/hdb",
                                               "/dev/mmcblk0", "/dev/loop1"};
    EXPECT_EQ(ListSystemDisks(dir.string()), expected);
    std::filesystem::remove_all(dir);
}

TEST(DiskQueries, ImageFileGeometryAndDescriptor)
{
    DiskFolder folder;
    // 1000 sectors and 100 spare bytes: the geometry reports whole sectors.
    folder.CreateDisk(0, 512 * 1000 + 100);
    const NativeHandle h = OpenFile("\\\\.\\PHYSICALDRIVE0", Access::QueryOnly, Disposition::OpenExisting);
    ASSERT_NE(h, kInvalidHandle);
    DiskGeometry g;
    ASSERT_TRUE(QueryDiskGeometry(h, &g));
    // Only the product of the three fields is checked, so any split of the 1000 whole sectors
    // passes. The 100 spare bytes are dropped.
    EXPECT_EQ(g.cylinders * g.tracksPerCylinder * g.sectorsPerTrack, 1000u);
    EXPECT_EQ(g.bytesPerSector, 512u);
    DiskDescriptor d;
    ASSERT_TRUE(QueryDiskDescriptor(h, &d));
    EXPECT_FALSE(d.removableMedia);
    // For an image file, the product id is expected to be the disk's file name in the folder, and
    // vendor and serial are left empty.
    EXPECT_EQ(d.productId, "PHYSICALDRIVE0");
    EXPECT_TRUE(d.vendorId.empty());
    EXPECT_TRUE(d.serialNumber.empty());
    CloseFile(h);
}

TEST(DiskQueries, LinkedImageIsDescribedByItsOwnName)
{
    DiskFolder folder;
    const std::string image = folder.Path() + "/customer-disk.img";
    std::ofstream(image) << "x";
    // The disk entry is a symlink. The descriptor is expected to name the link's target file, not
    // the PHYSICALDRIVE0 entry.
    std::filesystem::create_symlink(image, folder.DiskPath(0));
    const NativeHandle h = OpenFile("\\\\.\\PHYSICALDRIVE0", Access::QueryOnly, Disposition::OpenExisting);
    ASSERT_NE(h, kInvalidHandle);
    DiskDescriptor d;
    ASSERT_TRUE(QueryDiskDescriptor(h, &d));
    EXPECT_EQ(d.productId, "customer-disk.img");
    CloseFile(h);
}

TEST(DiskQueries, FolderIsNotADisk)
{
    DiskFolder folder;
    // A folder at the disk's path can still be opened for queries, but asking it for geometry must
    // fail with kErrorInvalidParameter.
    std::filesystem::create_directory(folder.DiskPath(0));
    const NativeHandle h = OpenFile("\\\\.\\PHYSICALDRIVE0", Access::QueryOnly, Disposition::OpenExisting);
    ASSERT_NE(h, kInvalidHandle);
    DiskGeometry g;
    EXPECT_FALSE(QueryDiskGeometry(h, &g));
    EXPECT_EQ(LastError(), kErrorInvalidParameter);
    CloseFile(h);
}

// Listing disks needs no read permission; reading them does. Run as an unprivileged user (a
// child process that drops root when the tests run as root) so that permissions are enforced.
TEST(DiskQueries, QueryNeedsNoReadPermission)
{
    DiskFolder folder;
    folder.CreateDisk(0, 512 * 8);
    ::chmod(folder.Path().c_str(), 0755);
    ::chmod(folder.DiskPath(0).c_str(), 0);

    // One lambda holds both checks so that the same code runs either in this process or in the
    // forked child. It expects the read open to be refused with kErrorAccessDenied, and a
    // query-only open to still give geometry. For 8 sectors of 512 bytes, geometry reports 8
    // cylinders.
    const auto check = [] {
        const bool readRefused =
            OpenFile("\\\\.\\PHYSICALDRIVE0", Access::Read, Disposition::OpenExisting) == kInvalidHandle &&
            LastError() == kErrorAccessDenied;
        const NativeHandle h = OpenFile("\\\\.\\PHYSICALDRIVE0", Access::QueryOnly, Disposition::OpenExisting);
        DiskGeometry g;
        const bool queried = h != kInvalidHandle && QueryDiskGeometry(h, &g) && g.cylinders == 8;
        CloseFile(h);
        return readRefused && queried;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // Root ignores the file's mode 0, so the check runs in a child that switches to a non-root id.
    // A gtest failure in the child would not reach the parent, so the result travels in the exit
    // status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed before the user, because once the user id is no longer root, setgid
        // is no longer permitted.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: permission checks failed, 2: could not drop root";
}

TEST(DynamicLibrary, MissingLibraryGivesNull)
{
    // A missing library gives null, and the null handle must also be accepted by ResolveSymbol and
    // UnloadLibrary without a crash.
    EXPECT_EQ(LoadLibraryAt("/nonexistent/libdisk.so"), nullptr);
    EXPECT_EQ(ResolveSymbol(nullptr, "main"), nullptr);
    UnloadLibrary(nullptr);
}

}  // namespace
