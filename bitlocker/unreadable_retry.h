#pragma once
#include <string>

#include "bitlocker_volume.h"
#include "disk_library.h"

namespace kb::bitlocker {

// Reads again the ranges that the finished image's list of unreadable ranges names, writes
// what reads now into the image in place and rewrites the list with what still does not (removes
// it when nothing is left). The image must be a regular file of the volume's size off the
// source's disk whose sampled sectors outside the list decrypt from this source the same
// (kResultLeftoverMismatch otherwise), and the list must read (kResultLeftoverDamaged).
// Progress counts the listed bytes. kResultDone when nothing is missing any more, else
// kResultDoneWithUnreadable; a stop leaves what was patched (it is the volume's own bytes) and
// the list as it was.
int RetryUnreadable(BitLockerVolume& volume, const std::string& output, RunProgress& progress);

}  // namespace kb::bitlocker
