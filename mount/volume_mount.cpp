/*
 * Takes a VolumeMount from unlocking through serving to mounting, and back down again. Mount
 * checks the mount point and FUSE, then resolves the key and opens the reader. MountOpened reads
 * the boot sector, makes folders and serves the decrypted image as one FUSE file, then, unless
 * raw, mounts its file system on it. Unmount undoes this in reverse order: the file-system mount,
 * a wait until the image is let go, the server, then the folders. m_stop and m_mounted are atomic
 * because Stop may come from another thread.
 */
#include "mount/volume_mount.h"

#include "bitlocker/disk_library.h"
#include "mount/file_system_driver.h"
#include "platform/mount_table.h"
#include "platform/private_folder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace kb::mount {

namespace {

using recovery::MountOutcome;

// How long an unmount waits for the driver (or the loop device) to let the image go.
constexpr auto kReleaseWait = std::chrono::seconds(10);

// Builds a failure result; volumeResult and package keep their defaults.
MountResult Refused(MountOutcome outcome, const std::string& message = {})
{
    MountResult result;
    result.outcome = outcome;
    result.message = message;
    return result;
}

}  // namespace

MountOutcome MountPointRefusal(const std::string& folder)
{
    // An empty folder is then looked up in the mount table by its absolute path. "Mounted" here
    // means no refusal.
    switch (platform::InspectFolder(folder)) {
    case platform::FolderState::Missing: return MountOutcome::MountPointMissing;
    case platform::FolderState::NotFolder: return MountOutcome::MountPointNotFolder;
    case platform::FolderState::NotEmpty: return MountOutcome::MountPointNotEmpty;
    case platform::FolderState::Empty: break;
    }
    platform::MountEntry entry;
    return platform::FindMount(platform::AbsolutePath(folder), &entry) ? MountOutcome::MountPointInUse
                                                                       : MountOutcome::Mounted;
}

// Nothing made outlives the object; when nothing is mounted, Unmount returns at once.
VolumeMount::~VolumeMount() { Unmount(true); }

MountResult VolumeMount::Mount(const MountRequest& request)
{
    // A second Mount on the same object is refused while the first still holds.
    if (m_mounted)
        return Refused(MountOutcome::MountPointInUse);
    if (!request.mountPoint.empty()) {
        const MountOutcome refusal = MountPointRefusal(request.mountPoint);
        if (refusal != MountOutcome::Mounted)
            return Refused(refusal);
    }
    // Checked before the key is resolved, so a long unlock is not spent on a machine without FUSE.
    const std::string noFuse = platform::FuseUnavailableReason();
    if (!noFuse.empty())
        return Refused(MountOutcome::NoFuse, noFuse);

    recovery::DecryptRequest volume = request.volume;
    volume.output = kImageName;  // a name the arguments need; nothing is written
    // The key as for a decryption: a mistyped recovery password repaired, a key file or folder read.
    m_key = recovery::ResolveKey(volume, m_progress, nullptr);
    // The copy keeps the secret for the library arguments, and the stored request, readable
    // through Key(), has it cleared.
    const recovery::DecryptRequest resolved = m_key.request;
    m_key.request.secret.clear();
    // When ResolveKey already failed, Open is skipped and that code is reported instead.
    int opened = m_key.result;
    if (opened == bitlocker::kResultDone) {
        recovery::LibraryArguments arguments(resolved);
        opened = m_reader.Open(arguments.Argc(), arguments.Argv(), m_progress);
    }
    if (opened != bitlocker::kResultDone) {
        MountResult result = Refused(MountOutcome::VolumeNotOpened);
        result.volumeResult = opened;
        return result;
    }
    MountResult result = MountOpened(request);
    // Even a refusal before anything was served may have made folders; Unmount also removes those.
    if (result.outcome != MountOutcome::Mounted) {
        m_mounted = true;  // so that Unmount takes down what was made
        Unmount(true);
    }
    return result;
}

MountResult VolumeMount::MountOpened(const MountRequest& request)
{
    m_raw = request.raw;
    std::vector<std::uint8_t> bootSector(512);
    const long long read = m_reader.Read(0, bootSector.data(), bootSector.size());
    // In raw mode an unreadable boot sector is not fatal, since only the image is shown.
    if (read < 0 && !m_raw)
        return Refused(MountOutcome::ImageUnreadable);
    // A failed or short read yields a size below 512, and so Unknown.
    m_fileSystem = DetectFileSystem(bootSector.data(), read < 0 ? 0 : static_cast<std::size_t>(read));
    if (m_fileSystem == FileSystemKind::Unknown && !m_raw)
        return Refused(MountOutcome::UnknownFileSystem);

    if (request.mountPoint.empty()) {
        m_ownMountPoint = platform::MakePrivateFolder("kestrin-bitlocker-files-");
        if (m_ownMountPoint.empty())
            return Refused(MountOutcome::NoPrivateFolder);
        m_mountPoint = m_ownMountPoint;
    } else {
        m_mountPoint = platform::AbsolutePath(request.mountPoint);
    }
    // In raw mode the image is served straight at the mount point; otherwise it goes in a private
    // folder and the file system takes the mount point.
    std::string imageFolder = m_mountPoint;
    if (!m_raw) {
        m_privateFolder = platform::MakePrivateFolder(kPrivateFolderPrefix);
        if (m_privateFolder.empty())
            return Refused(MountOutcome::NoPrivateFolder);
        imageFolder = m_privateFolder;
    }
    // A Stop during unlock or setup is reported with the library's stopped code, before anything
    // is served.
    if (m_stop) {
        MountResult stopped = Refused(MountOutcome::VolumeNotOpened);
        stopped.volumeResult = bitlocker::kResultStopped;
        return stopped;
    }

    platform::FuseFileServer::File file;
    file.name = kImageName;
    file.size = m_reader.Size();
    // Reads go straight to the reader and are decrypted on demand; the lambda uses this object,
    // and Unmount stops the server before the object goes.
    file.read = [this](std::uint64_t offset, void* buffer, std::size_t size) {
        return m_reader.Read(offset, buffer, size);
    };
    if (!m_server.Serve(imageFolder, file))
        return Refused(MountOutcome::FuseMountFailed, m_server.WhyNot());
    m_image = imageFolder + "/" + kImageName;
    if (!m_raw) {
        const DriverOutcome driver = MountFileSystem(m_fileSystem, m_image, m_mountPoint);
        if (driver.outcome != MountOutcome::Mounted) {
            MountResult result = Refused(driver.outcome, driver.message);
            result.package = driver.package;
            return result;
        }
    }
    // Confirms that something is at the mount point and records its type. StillMounted compares
    // against that type.
    platform::MountEntry entry;
    if (!platform::FindMount(m_mountPoint, &entry))
        return Refused(MountOutcome::FuseMountFailed, "the mount vanished at once");
    m_mountedType = entry.type;
    m_mounted = true;
    return {};
}

bool VolumeMount::StillMounted() const
{
    platform::MountEntry entry;
    // The type check tells this mount apart from something else mounted there later.
    return platform::FindMount(m_mountPoint, &entry) && entry.type == m_mountedType;
}

void VolumeMount::WaitWhileMounted()
{
    platform::MountTableWatch watch;
    // The watch wakes on mount-table changes or after 250 ms, so a Stop is noticed within that
    // time.
    while (!m_stop && StillMounted())
        watch.Wait(250);
}

void VolumeMount::Stop()
{
    m_stop = true;
    // Also lets the decryption library end an unlock in progress.
    m_progress.stopRequested = true;
}

MountOutcome VolumeMount::Unmount(bool force)
{
    // Nothing was made, or it was already unmounted, so repeated calls do nothing.
    if (!m_mounted)
        return MountOutcome::Unmounted;
    if (!m_raw) {
        // A file system already unmounted from outside counts as error 0 and goes straight to
        // cleanup.
        const int error = StillMounted() ? platform::UnmountFolder(m_mountPoint, false) : 0;
        // Without force, a failed unmount leaves everything in place and m_mounted true, so the
        // caller can try again.
        if (error != 0 && !force)
            return error == EBUSY ? MountOutcome::UnmountBusy : MountOutcome::UnmountFailed;
        if (error != 0)
            platform::UnmountFolder(m_mountPoint, true);
        // The driver, or the loop device under a kernel mount, lets the image go once the file
        // system is down; serving stops after that, so that it never meets a vanished image.
        const auto deadline = std::chrono::steady_clock::now() + kReleaseWait;
        // Polls every 20 ms for at most kReleaseWait; after that, serving stops anyway.
        while (m_server.OpenCount() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // In raw mode this is the first step, since the FUSE mount is the mount point itself.
    m_server.Stop();
    // Runs only after the mounts are down, because only empty folders are removed.
    RemoveFolders();
    m_mounted = false;
    return MountOutcome::Unmounted;
}

void VolumeMount::RemoveFolders()
{
    // Both paths are cleared even if removal fails, so a later Mount on this object never removes
    // them.
    for (std::string* folder : {&m_privateFolder, &m_ownMountPoint}) {
        if (!folder->empty())
            platform::RemoveEmptyFolder(*folder);
        folder->clear();
    }
}

}  // namespace kb::mount
