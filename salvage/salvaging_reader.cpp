/*
 * Reads byte ranges from a sector source and does not stop at read failures. A failing read is
 * retried in narrower pieces down to single sectors. A sector that still fails is noted, and by
 * the rules the following bytes are skipped unread. A skip that runs past the end of a range is
 * carried into the next range if that range starts where this one ended. notRead holds every gap,
 * merged and in order, and the buffer is zeroed there.
 */
#include "salvaging_reader.h"

#include <algorithm>
#include <cstring>

namespace kb::salvage {

namespace {

using platform::ReadStatus;

constexpr std::uint64_t kPieces = 8;  // a failing range is read again in this many pieces

// Adjacent gaps merge: noting 512 bytes at 0 and then 512 at 512 leaves one range of 1024 bytes at
// 0.
void NoteNotRead(std::vector<ByteRange>* ranges, std::uint64_t offset, std::uint64_t length)
{
    if (length == 0)
        return;
    if (!ranges->empty() && ranges->back().End() == offset)
        ranges->back().length += length;
    else
        ranges->push_back({offset, length});
}

// A range read again in smaller pieces, and the piece size to go back to once it is passed.
struct Narrowed {
    std::uint64_t end;
    std::uint64_t piece;
};

}  // namespace

SalvageRules ScanRules()
{
    // Skips start at 64 KiB and double up to 64 MiB, and each sector gets a single try.
    return {1, 64u << 10, 64u << 20};
}

SalvageRules DecryptionRules()
{
    // Each failing sector gets one lone retry, and nothing is skipped.
    return {2, 0, 0};
}

SalvagingReader::SalvagingReader(platform::SectorSource& source, SalvageRules rules)
    : m_source(source), m_rules(rules), m_step(rules.firstSkip)
{
}

void SalvagingReader::Skip(std::uint64_t* position, std::uint64_t end, std::uint64_t bytes, SalvagedRead* result)
{
    // The skip is cut at the range's end, and the remainder waits in m_carriedSkip.
    const std::uint64_t skipped = std::min(bytes, end - *position);
    NoteNotRead(&result->notRead, *position, skipped);
    *position += skipped;
    m_carriedSkip = bytes - skipped;
}

SalvagedRead SalvagingReader::Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count)
{
    SalvagedRead result;
    // A reported sector size of 0 is treated as 1, so the divisions below stay defined.
    const std::uint64_t sector = std::max<std::uint32_t>(m_source.SectorSize(), 1);
    const std::uint64_t end = offset + count;
    std::uint64_t position = offset;
    // A carried skip applies only to a range that starts exactly where the last one ended;
    // otherwise it is dropped.
    if (offset == m_lastEnd && m_carriedSkip > 0)
        Skip(&position, end, m_carriedSkip, &result);
    else
        m_carriedSkip = 0;

    std::uint64_t piece = count;
    std::vector<Narrowed> narrowed;
    while (position < end) {
        // Once position passes a narrowed region, the piece size from before it comes back,
        // innermost region first.
        while (!narrowed.empty() && position >= narrowed.back().end) {
            piece = narrowed.back().piece;
            narrowed.pop_back();
        }
        const std::uint64_t length = std::min(piece, end - position);
        std::uint8_t* at = buffer + (position - offset);
        platform::ReadResult read = m_source.ReadAt(position, at, static_cast<std::size_t>(length));
        if (read.status == ReadStatus::Complete) {
            result.readBytes += length;
            position += length;
            m_step = m_rules.firstSkip;
            continue;
        }
        if (read.status == ReadStatus::PastEnd) {
            // A last sector the source holds only in part is not read either.
            const std::uint64_t whole = read.bytes / sector * sector;
            result.readBytes += whole;
            position += whole;
            result.endedEarly = true;
            break;
        }
        // What came before the failure is good as far as it fills whole sectors.
        const std::uint64_t good = read.bytes / sector * sector;
        result.readBytes += good;
        position += good;
        result.errorNumber = read.errorNumber;
        if (platform::DeviceIsGone(read.errorNumber)) {
            result.deviceGone = true;
            break;
        }
        // If more than one sector remains after the good part, the rest is retried in eighths,
        // rounded down to whole sectors and never less than one. A 64 KiB failure at the start
        // gives 8 KiB pieces.
        if (length - good > sector) {
            narrowed.push_back({position + (length - good), piece});
            piece = std::max(sector, (length - good) / kPieces / sector * sector);
            continue;
        }
        bool readAlone = false;
        // attempt starts at 1 because the failed read counts as the first try. With
        // attemptsPerSector 2, one lone read follows.
        for (unsigned attempt = 1; attempt < m_rules.attemptsPerSector && !readAlone; ++attempt) {
            read = m_source.ReadAt(position, at + good, static_cast<std::size_t>(sector));
            readAlone = read.status == ReadStatus::Complete;
            if (read.status == ReadStatus::Failed)
                result.errorNumber = read.errorNumber;
        }
        if (readAlone) {
            result.readBytes += sector;
            position += sector;
            continue;
        }
        NoteNotRead(&result.notRead, position, sector);
        position += sector;
        // Each further failing sector doubles the step up to maxSkip, and any complete read resets
        // it to firstSkip.
        if (m_rules.firstSkip != 0) {
            Skip(&position, end, m_step, &result);
            m_step = std::min(m_step * 2, m_rules.maxSkip);
        }
    }
    // Whatever was not read, to the end of the range.
    NoteNotRead(&result.notRead, position, end - position);
    // Gaps are zeroed so the buffer holds no stale bytes where nothing was read.
    for (const ByteRange& range : result.notRead)
        std::memset(buffer + (range.offset - offset), 0, static_cast<std::size_t>(range.length));
    m_lastEnd = end;
    return result;
}

}  // namespace kb::salvage
