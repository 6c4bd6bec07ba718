#pragma once
#include <cstddef>
#include <cstdint>

namespace kb::platform {

// How a read of a source ended.
enum class ReadStatus {
    Complete,  // every byte asked for is in the buffer
    PastEnd,   // the source ends first: `bytes` were read up to its end
    Failed,    // the system failed the read: `bytes` were read before the failure
};

struct ReadResult {
    ReadStatus status = ReadStatus::Complete;
    std::size_t bytes = 0;
    int errorNumber = 0;  // errno of a failed read, 0 otherwise
};

// A disk, a partition or an image read at absolute byte offsets: the one way the partition
// walker, the scanner and the decryption library read what they examine. A read that fails
// says so apart from a read past the end, and keeps the system's error. Several threads may
// read one source at once.
class SectorSource
{
public:
    virtual ~SectorSource() = default;

    virtual std::uint64_t Size() const = 0;
    virtual std::uint32_t SectorSize() const = 0;  // logical sector size; 512 for image files
    virtual ReadResult ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;

    // True when the system reads ahead of sequential reads of this source by itself, as the page
    // cache does: a reader then gains nothing by reading ahead on a thread of its own, and only
    // pays for waking it.
    virtual bool SystemReadsAhead() const { return false; }
};

// Reads every byte asked for, or says it could not (the table readers need whole sectors).
inline bool ReadWhole(SectorSource& source, std::uint64_t offset, void* buffer, std::size_t count)
{
    return source.ReadAt(offset, buffer, count).status == ReadStatus::Complete;
}

// True when a failed read's error means that the device is gone (unplugged, removed), not that
// a part of it cannot be read.
bool DeviceIsGone(int errorNumber);

}  // namespace kb::platform
