#include "mount/volume_unmount.h"

#include "mount/volume_mount.h"
#include "platform/file_identity.h"
#include "platform/fuse_file_server.h"
#include "platform/loop_device.h"
#include "platform/mount_table.h"
#include "platform/private_folder.h"

#include <chrono>
#include <cstring>

namespace kb::mount {

namespace {

using recovery::MountOutcome;

// How long the mounting process gets to take down the image after its file system went.
constexpr auto kCleanUpWait = std::chrono::seconds(10);

// The file a mount's source names: the file itself, or the backing file of a loop device.
std::string SourceFile(const std::string& source)
{
    platform::FileIdentity identity;
    platform::LoopBacking backing;
    if (platform::IdentifyFile(source.c_str(), &identity) && identity.kind == platform::FileKind::BlockDevice)
        return platform::ReadLoopBacking(identity.specialDevice, &backing) ? backing.file : std::string();
    return source;
}

// The private folder of an image that a file-system mount of this program stands on, else empty.
std::string PrivateImageFolder(const std::string& image)
{
    const std::size_t slash = image.rfind('/');
    if (slash == std::string::npos || image.compare(slash + 1, std::string::npos, kImageName) != 0)
        return {};
    const std::string folder = image.substr(0, slash);
    const std::size_t nameStart = folder.rfind('/') + 1;
    return folder.compare(nameStart, std::strlen(kPrivateFolderPrefix), kPrivateFolderPrefix) == 0 ? folder
                                                                                                   : std::string();
}

bool IsMountPoint(const std::string& folder)
{
    platform::MountEntry entry;
    return platform::FindMount(folder, &entry);
}

}  // namespace

UnmountResult UnmountVolume(const std::string& mountPoint)
{
    const std::string folder = platform::AbsolutePath(mountPoint);
    platform::MountEntry entry;
    if (folder.empty())
        return {MountOutcome::MountPointMissing, {}};
    if (!platform::FindMount(folder, &entry))
        return {MountOutcome::NotMountedHere, {}};
    const bool image = entry.type == platform::kFuseFileServerType;
    const std::string privateFolder = image ? std::string() : PrivateImageFolder(SourceFile(entry.source));
    if (!image && privateFolder.empty())
        return {MountOutcome::NotMountedHere, {}};

    const int error = platform::UnmountFolder(folder, false);
    if (error != 0)
        return {error == EBUSY ? MountOutcome::UnmountBusy : MountOutcome::UnmountFailed, std::strerror(error)};
    if (image)
        return {};
    platform::MountTableWatch watch;
    const auto deadline = std::chrono::steady_clock::now() + kCleanUpWait;
    while (IsMountPoint(privateFolder) && std::chrono::steady_clock::now() < deadline)
        watch.Wait(100);
    if (IsMountPoint(privateFolder)) {
        platform::UnmountFolder(privateFolder, true);
        platform::RemoveEmptyFolder(privateFolder);
    }
    return {};
}

}  // namespace kb::mount
