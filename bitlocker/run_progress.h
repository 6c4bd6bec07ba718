#pragma once
#include <atomic>
#include <cstdint>

namespace kb::bitlocker {

// What another thread may read or set while a run goes on.
struct RunProgress {
    // Bytes the run will write (0 until known) and bytes written so far. While the metadata of a
    // volume without a header is searched for, they count the bytes to search and searched.
    std::atomic<std::uint64_t> volumeBytes{0};
    std::atomic<std::uint64_t> writtenBytes{0};
    std::atomic<bool> stopRequested{false};

    void Reset()
    {
        volumeBytes = 0;
        writtenBytes = 0;
        stopRequested = false;
    }
};

}  // namespace kb::bitlocker
