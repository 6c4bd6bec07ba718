#pragma once
#include "bitlocker/disk_library.h"
#include "bitlocker/volume_image_reader.h"
#include "mount/file_system_kind.h"
#include "platform/fuse_file_server.h"
#include "recovery/key_resolution.h"
#include "recovery/library_arguments.h"
#include "recovery/mount_outcome.h"

#include <atomic>
#include <mutex>
#include <string>

namespace kb::mount {

// The name of the decrypted image in the folder that shows it.
constexpr const char* kImageName = "volume.img";
// The private folder under a file-system mount holds the image it stands on; its name starts so.
constexpr const char* kPrivateFolderPrefix = "kestrin-bitlocker-mount-";

// Why the folder cannot be a mount point (missing, not a folder, not empty, mounted on already);
// Mounted when it can.
recovery::MountOutcome MountPointRefusal(const std::string& folder);

struct MountRequest {
    recovery::DecryptRequest volume;  // where the volume lies and what unlocks it; no output
    std::string mountPoint;           // an empty folder; empty: a private folder made for it
    bool raw = false;                 // show the decrypted image rather than its file system
};

struct MountResult {
    recovery::MountOutcome outcome = recovery::MountOutcome::Mounted;
    // When the volume could not be opened or unlocked: the decryption library's result code
    // (kResultWrongPassword, ...), and outcome is VolumeNotOpened.
    int volumeResult = 0;
    std::string message;  // %2: the system's or the driver's words
    std::string package;  // %4: what to install
};

// A BitLocker volume mounted read-only: its decrypted image served as one file (decrypted on
// demand; nothing is written anywhere), and unless raw the image's file system mounted at the
// mount point by its driver, the image then in a private folder of its own. Everything it made
// goes when it is unmounted or destroyed: the file-system mount, a loop device under it, the
// image's FUSE mount and the private folders.
class VolumeMount
{
public:
    VolumeMount() = default;
    ~VolumeMount();
    VolumeMount(const VolumeMount&) = delete;
    VolumeMount& operator=(const VolumeMount&) = delete;

    // Opens and unlocks the volume and mounts it. Nothing stays mounted unless it returns Mounted.
    MountResult Mount(const MountRequest& request);

    // Returns when the mount point has been unmounted from outside (umount, the unmount
    // command) or Stop() was called.
    void WaitWhileMounted();
    // From any thread: ends a Mount() still unlocking, and WaitWhileMounted().
    void Stop();

    // Unmounts all it made. Without force a file system in use stays mounted (UnmountBusy);
    // with force it is detached from the mount point at once and goes when let go.
    recovery::MountOutcome Unmount(bool force);

    bool IsMounted() const { return m_mounted; }
    const std::string& MountPoint() const { return m_mountPoint; }
    const std::string& ImagePath() const { return m_image; }
    FileSystemKind FileSystem() const { return m_fileSystem; }
    // What opened the volume, or why no key did (see recovery/key_resolution.h); after Mount().
    const recovery::KeyResolution& Key() const { return m_key; }
    std::uint64_t Size() const { return m_reader.Size(); }

private:
    MountResult MountOpened(const MountRequest& request);
    bool StillMounted() const;
    void RemoveFolders();

    bitlocker::VolumeImageReader m_reader;
    recovery::KeyResolution m_key;
    bitlocker::RunProgress m_progress;
    platform::FuseFileServer m_server;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_mounted{false};
    bool m_raw = false;
    FileSystemKind m_fileSystem = FileSystemKind::Unknown;
    std::string m_mountPoint;
    std::string m_mountedType;     // the mount table's type of what is at the mount point
    std::string m_ownMountPoint;   // a mount point this object made (to remove), else empty
    std::string m_privateFolder;   // the image's folder under a file-system mount, else empty
    std::string m_image;
};

}  // namespace kb::mount
