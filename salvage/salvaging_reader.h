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
// times. After a sector that still fails, the next `skip` bytes are jumped over: the step starts
// at firstSkip, doubles with every further failing sector up to maxSkip, and starts over after a
// sector that reads. firstSkip 0 skips nothing.
//
// The stretch jumped over is then trimmed: read forward from the failure and back from its far
// end, each until the first sector that fails, so that what reads in it is read after all (a
// header there is still seen) and every range listed as not read starts and ends at a sector that
// failed. Only the middle between those two failures stays untried: a dead region costs a few
// failed reads per step, never one per sector. Trimming reads in pieces that double from one
// sector and halves a piece that fails to find its failing sector.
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
    std::vector<ByteRange> notRead;  // in order, merged: failed, untried between failures, or past the end; zeros in the buffer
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
    // Jumps over up to `bytes` from *position (what lies past end is carried to the next range)
    // and trims the stretch; buffer holds the range from rangeStart.
    void SkipAndTrim(std::uint64_t* position, std::uint64_t end, std::uint64_t bytes, std::uint8_t* buffer,
                     std::uint64_t rangeStart, SalvagedRead* result);
    // The first failing sector of [from, to), reading forward, or `to` when none fails (or the
    // device is gone, which result then says).
    std::uint64_t ReadForwardToFailure(std::uint64_t from, std::uint64_t to, std::uint8_t* buffer,
                                       std::uint64_t rangeStart, SalvagedRead* result);
    // The end of the last failing sector of [from, to), reading back from `to`, or `from` when none
    // fails (or the device is gone).
    std::uint64_t ReadBackToFailure(std::uint64_t from, std::uint64_t to, std::uint8_t* buffer,
                                    std::uint64_t rangeStart, SalvagedRead* result);
    // One read for trimming: true when complete; a failure's error is kept in result.
    bool TrimRead(std::uint64_t at, std::uint64_t length, std::uint8_t* buffer, std::uint64_t rangeStart,
                  SalvagedRead* result, std::uint64_t* goodBytes = nullptr);
    std::uint64_t SectorBytes() const;

    platform::SectorSource& m_source;
    const SalvageRules m_rules;
    std::uint64_t m_step;             // the next skip after a failing sector
    std::uint64_t m_carriedSkip = 0;  // skip left over at the end of the last range
    std::uint64_t m_lastEnd = 0;
};

}  // namespace kb::salvage
