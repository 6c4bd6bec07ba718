#pragma once
#include "recovery/outcome_text.h"

namespace kb::recovery {

// How mounting a volume read-only, or unmounting it, ended (besides the decryption library's
// result codes when the volume could not be opened or unlocked).
enum class MountOutcome {
    Mounted,
    ImageMounted,
    MountPointMissing,
    MountPointNotFolder,
    MountPointNotEmpty,
    MountPointInUse,
    NoFuse,
    VolumeNotOpened,
    NoPrivateFolder,
    FuseMountFailed,
    ImageUnreadable,
    UnknownFileSystem,
    DriverMissing,
    FileSystemMountFailed,
    Unmounted,
    NotMountedHere,
    UnmountBusy,
    UnmountFailed,
};

// The words of each outcome. Placeholders: %1 the mount point, %2 the system's or the driver's
// message (for VolumeNotOpened the decryption outcome's words), %3 the file system ("NTFS", "FAT", "exFAT"), %4 the package that brings what is missing.
// Null for a value that has no row.
const OutcomeText* MountOutcomeText(MountOutcome outcome);

// True for the refusals of a mount point the user named: a usage error rather than a failure.
bool IsMountPointRefusal(MountOutcome outcome);

}  // namespace kb::recovery
