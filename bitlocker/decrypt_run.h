#pragma once
#include <cstdint>

#include "disk_library.h"

namespace kb::bitlocker {

// One whole decryption from the argument vector (see run_arguments.h): checks the password,
// unlocks the volume, writes the image. expectedVolumeSize 0 takes the volume's own size;
// any other value must equal it, or gives the size where the volume cannot tell its own
// (see BitLockerVolume::Unlock). Returns a ResultCode.
int RunDecryption(int argc, const char* const* argv, std::uint64_t expectedVolumeSize, RunProgress& progress);

}  // namespace kb::bitlocker
