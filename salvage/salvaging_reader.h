#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sector_source.h"

namespace kb::salvage {

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t End() const { return offset + length; }
    bool operator==(const ByteRange& other) const { return offset == other.offset && length == other.length; }
};

// How a read goes on past sectors that cannot be read. A range that fails is read again in
// pieces an eighth as long, down to single sectors; a single sector is tried attemptsPerSector
// times. After a sector that still fails, the next `skip` bytes are not tried at all: the step
// starts at firstSkip, doubles with every further failing sector up to maxSkip, and starts over
// after a sector that reads. firstSkip 0 skips nothing.
struct SalvageRules {
    unsigned attemptsPerSector = 1;
    std::uint64_t firstSkip = 0;
    std::uint64_t maxSkip = 0;
};

// A scan looks at every sector it can but must cross a dead region of a failing disk, where each
// read may cost the kernel seconds, in few reads.
SalvageRules ScanRules();
// A decryption tries every sector, each once more alone, and skips nothing.
SalvageRules DecryptionRules();

struct SalvagedRead {
    std::vector<ByteRange> notRead;  // in order, merged: failed, skipped or past the end; zeros in the buffer
    std::uint64_t readBytes = 0;     // bytes that were read
    bool endedEarly = false;         // the source ends inside the range (the rest is in notRead)
    bool deviceGone = false;         // a read said the device is gone; nothing more was tried
    int errorNumber = 0;             // errno of the last failed read
};

// Reads ranges of one source by those rules. A skip that runs past the end of one range goes on
// at the start of the next when that follows on directly, as a scan's blocks do.
class SalvagingReader
{
public:
    SalvagingReader(platform::SectorSource& source, SalvageRules rules);

    // [offset, offset + count), whole sectors of the source.
    SalvagedRead Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count);

private:
    void Skip(std::uint64_t* position, std::uint64_t end, std::uint64_t bytes, SalvagedRead* result);

    platform::SectorSource& m_source;
    const SalvageRules m_rules;
    std::uint64_t m_step;             // the next skip after a failing sector
    std::uint64_t m_carriedSkip = 0;  // skip left over at the end of the last range
    std::uint64_t m_lastEnd = 0;
};

}  // namespace kb::salvage
