#pragma once
#include "recovery/mount_outcome.h"

#include <string>

namespace kb::mount {

struct UnmountResult {
    recovery::MountOutcome outcome = recovery::MountOutcome::Unmounted;
    std::string message;  // the system's words for a failure
};

// Unmounts a volume that this program mounted at the folder (by `mount`, from another process):
// its image, or its file system, after which the mounting process takes down the rest and ends.
// Should that process be gone, what it left (the image's mount, its private folder) is removed
// here. Anything else mounted there is left alone (NotMountedHere); a file system in use stays
// mounted (UnmountBusy).
UnmountResult UnmountVolume(const std::string& mountPoint);

}  // namespace kb::mount
