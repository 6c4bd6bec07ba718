#pragma once
#include <atomic>
#include <cstdint>

namespace kb::bitlocker {

// What another thread may read or set while a run goes on.
struct RunProgress {
    std::atomic<std::uint64_t> volumeBytes{0};   // bytes the run will write; 0 until known
    std::atomic<std::uint64_t> writtenBytes{0};  // bytes written so far
    std::atomic<bool> stopRequested{false};

    void Reset()
    {
        volumeBytes = 0;
        writtenBytes = 0;
        stopRequested = false;
    }
};

// One whole decryption from the argument vector (see run_arguments.h): checks the password,
// unlocks the volume, writes the image. expectedVolumeSize 0 takes the volume's own size;
// any other value must equal it, or gives the size where the volume cannot tell its own
// (see BitLockerVolume::Unlock). Returns a ResultCode.
int RunDecryption(int argc, const char* const* argv, std::uint64_t expectedVolumeSize, RunProgress& progress);

}  // namespace kb::bitlocker
