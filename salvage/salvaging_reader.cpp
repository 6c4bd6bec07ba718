#include "salvaging_reader.h"

#include <algorithm>
#include <cstring>

namespace kb::salvage {

namespace {

using platform::ReadStatus;

constexpr std::uint64_t kPieces = 8;  // a failing range is read again in this many pieces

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
    return {1, 64u << 10, 64u << 20};
}

SalvageRules DecryptionRules()
{
    return {2, 0, 0};
}

SalvagingReader::SalvagingReader(platform::SectorSource& source, SalvageRules rules)
    : m_source(source), m_rules(rules), m_step(rules.firstSkip)
{
}

std::uint64_t SalvagingReader::SectorBytes() const { return std::max<std::uint32_t>(m_source.SectorSize(), 1); }

bool SalvagingReader::TrimRead(std::uint64_t at, std::uint64_t length, std::uint8_t* buffer, std::uint64_t rangeStart,
                               SalvagedRead* result, std::uint64_t* goodBytes)
{
    const platform::ReadResult read = m_source.ReadAt(at, buffer + (at - rangeStart), static_cast<std::size_t>(length));
    if (read.status == ReadStatus::Complete) {
        result->readBytes += length;
        return true;
    }
    // What came before the failure is good as far as it fills whole sectors.
    const std::uint64_t good = std::min<std::uint64_t>(read.bytes, length) / SectorBytes() * SectorBytes();
    if (goodBytes) {
        *goodBytes = good;
        result->readBytes += good;
    }
    if (read.status == ReadStatus::Failed) {
        result->errorNumber = read.errorNumber;
        result->deviceGone = platform::DeviceIsGone(read.errorNumber);
    }
    return false;
}

std::uint64_t SalvagingReader::ReadForwardToFailure(std::uint64_t from, std::uint64_t to, std::uint8_t* buffer,
                                                    std::uint64_t rangeStart, SalvagedRead* result)
{
    const std::uint64_t sector = SectorBytes();
    std::uint64_t position = from, piece = sector;
    while (position < to) {
        const std::uint64_t length = std::min(piece, to - position);
        std::uint64_t good = 0;
        if (TrimRead(position, length, buffer, rangeStart, result, &good)) {
            position += length;
            piece *= 2;
            continue;
        }
        position += good;
        if (result->deviceGone)
            return position;
        // The first failing sector lies in [position, position + failing); halve until it is found.
        std::uint64_t failing = length - good;
        if (failing == 0)
            continue;
        while (failing > sector) {
            const std::uint64_t half = failing / sector / 2 * sector;
            if (TrimRead(position, half, buffer, rangeStart, result, &good)) {
                position += half;
                failing -= half;
                continue;
            }
            position += good;
            if (result->deviceGone)
                return position;
            failing = good < half ? half - good : failing - half;
        }
        return position;
    }
    return to;
}

std::uint64_t SalvagingReader::ReadBackToFailure(std::uint64_t from, std::uint64_t to, std::uint8_t* buffer,
                                                 std::uint64_t rangeStart, SalvagedRead* result)
{
    const std::uint64_t sector = SectorBytes();
    std::uint64_t top = to, piece = sector;
    while (top > from) {
        const std::uint64_t length = std::min(piece, top - from);
        if (TrimRead(top - length, length, buffer, rangeStart, result)) {
            top -= length;
            piece *= 2;
            continue;
        }
        if (result->deviceGone)
            return top;
        // The last failing sector lies in [top - failing, top); halve from the top until it is found.
        std::uint64_t failing = length;
        while (failing > sector) {
            const std::uint64_t half = failing / sector / 2 * sector;
            if (TrimRead(top - half, half, buffer, rangeStart, result)) {
                top -= half;
                failing -= half;
            } else if (result->deviceGone) {
                return top;
            } else {
                failing = half;
            }
        }
        return top;
    }
    return from;
}

void SalvagingReader::SkipAndTrim(std::uint64_t* position, std::uint64_t end, std::uint64_t bytes, std::uint8_t* buffer,
                                  std::uint64_t rangeStart, SalvagedRead* result)
{
    const std::uint64_t stretchEnd = *position + std::min(bytes, end - *position);
    m_carriedSkip = bytes - (stretchEnd - *position);
    const std::uint64_t firstFailure = ReadForwardToFailure(*position, stretchEnd, buffer, rangeStart, result);
    if (result->deviceGone) {
        *position = firstFailure;  // the caller lists the rest as not read
        return;
    }
    if (firstFailure < stretchEnd) {
        const std::uint64_t sector = SectorBytes();
        const std::uint64_t lastFailureEnd =
            std::max(firstFailure + sector, ReadBackToFailure(firstFailure + sector, stretchEnd, buffer, rangeStart, result));
        NoteNotRead(&result->notRead, firstFailure, lastFailureEnd - firstFailure);
    }
    *position = stretchEnd;
}

SalvagedRead SalvagingReader::Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count)
{
    SalvagedRead result;
    const std::uint64_t sector = std::max<std::uint32_t>(m_source.SectorSize(), 1);
    const std::uint64_t end = offset + count;
    std::uint64_t position = offset;
    if (offset == m_lastEnd && m_carriedSkip > 0)
        SkipAndTrim(&position, end, m_carriedSkip, buffer, offset, &result);
    else
        m_carriedSkip = 0;

    std::uint64_t piece = count;
    std::vector<Narrowed> narrowed;
    while (position < end && !result.deviceGone) {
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
        if (length - good > sector) {
            narrowed.push_back({position + (length - good), piece});
            piece = std::max(sector, (length - good) / kPieces / sector * sector);
            continue;
        }
        bool readAlone = false;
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
        if (m_rules.firstSkip != 0) {
            SkipAndTrim(&position, end, m_step, buffer, offset, &result);
            m_step = std::min(m_step * 2, m_rules.maxSkip);
        }
    }
    // Whatever was not read, to the end of the range.
    NoteNotRead(&result.notRead, position, end - position);
    for (const ByteRange& range : result.notRead)
        std::memset(buffer + (range.offset - offset), 0, static_cast<std::size_t>(range.length));
    m_lastEnd = end;
    return result;
}

}  // namespace kb::salvage
