// What stat tells the output checks: the kind of a file and which file it is.
#include "disk_folder.h"
#include "platform/file_identity.h"
#include "platform/last_error.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace kb::platform;

namespace {

TEST(FileIdentity, KindsAndLinksAreToldApart)
{
    DiskFolder folder;
    const std::string file = folder.Path() + "/image.img";
    const std::string link = folder.Path() + "/link.img";
    const std::string pipe = folder.Path() + "/out.pipe";
    std::ofstream(file) << "x";
    std::filesystem::create_symlink(file, link);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // Each path is paired with the kind IdentifyFile is expected to report for it.
    const struct {
        std::string path;
        FileKind kind;
    } cases[] = {
        {file, FileKind::Regular}, {link, FileKind::Regular}, {folder.Path(), FileKind::Folder},
        {pipe, FileKind::NamedPipe}, {"/dev/null", FileKind::Other},
    };
    for (const auto& c : cases) {
        FileIdentity identity;
        ASSERT_TRUE(IdentifyFile(c.path.c_str(), &identity)) << c.path;
        EXPECT_EQ(identity.kind, c.kind) << c.path;
        EXPECT_EQ(identity.specialDevice, 0u) << c.path << ": only block devices stand for a device";
    }

    FileIdentity viaFile, viaLink, viaHandle;
    ASSERT_TRUE(IdentifyFile(file.c_str(), &viaFile));
    ASSERT_TRUE(IdentifyFile(link.c_str(), &viaLink));
    EXPECT_EQ(viaLink.device, viaFile.device);
    EXPECT_EQ(viaLink.inode, viaFile.inode) << "a link is followed to its file";
    // The same file opened as a handle has to give the same device and inode as the path lookup.
    const NativeHandle h = OpenFile(file.c_str(), Access::Read, Disposition::OpenExisting);
    ASSERT_NE(h, kInvalidHandle);
    ASSERT_TRUE(IdentifyOpenFile(h, &viaHandle));
    CloseFile(h);
    EXPECT_EQ(viaHandle.device, viaFile.device);
    EXPECT_EQ(viaHandle.inode, viaFile.inode);
    EXPECT_EQ(viaHandle.kind, FileKind::Regular);
}

TEST(FileIdentity, MissingFileAndBadHandleSetTheLastError)
{
    DiskFolder folder;
    FileIdentity identity;
    // The last error is reset first, so a value left over from an earlier call cannot make the
    // check pass.
    SetLastError(kErrorSuccess);
    EXPECT_FALSE(IdentifyFile((folder.Path() + "/missing").c_str(), &identity));
    EXPECT_EQ(LastError(), kErrorFileNotFound);
    SetLastError(kErrorSuccess);
    EXPECT_FALSE(IdentifyOpenFile(kInvalidHandle, &identity));
    // A bad handle reports a general failure, not file-not-found.
    EXPECT_EQ(LastError(), kErrorGenFailure);
}

TEST(FileIdentity, BlockDeviceStandsForItsDeviceNumber)
{
    const char* device = "/dev/loop0";
    struct stat st {};
    // The test is skipped unless /dev/loop0 exists and is a block device, so the check below
    // always runs against a real block device.
    if (::stat(device, &st) != 0 || !S_ISBLK(st.st_mode))
        GTEST_SKIP() << "no block device " << device << " on this machine";
    FileIdentity identity;
    ASSERT_TRUE(IdentifyFile(device, &identity));
    EXPECT_EQ(identity.kind, FileKind::BlockDevice);
    // specialDevice is the device number of the block device itself (st_rdev), not that of the
    // file system holding its node.
    EXPECT_EQ(identity.specialDevice, st.st_rdev);
}

}  // namespace
