#pragma once
#include "mount/file_system_kind.h"
#include "recovery/mount_outcome.h"

#include <string>

namespace kb::mount {

struct DriverOutcome {
    recovery::MountOutcome outcome = recovery::MountOutcome::Mounted;
    std::string message;  // the driver's own words when it failed
    std::string package;  // the package to install when no driver is there
};

// Mounts the file system in the image file read-only at mountPoint with a driver this machine
// has: NTFS through ntfs-3g; FAT and exFAT through the kernel (on a read-only loop device that
// goes when it is unmounted), else through their FUSE driver. The drivers are told never to
// write (ntfs-3g then neither replays nor clears the journal), and the image refuses writes anyway.
DriverOutcome MountFileSystem(FileSystemKind kind, const std::string& image, const std::string& mountPoint);

}  // namespace kb::mount
