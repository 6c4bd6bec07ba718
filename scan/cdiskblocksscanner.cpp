#include "scan/cdiskblocksscanner.h"

#include "platform/file_source.h"
#include "scan/saturating_math.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

using namespace kb::scan;

CDiskBlocksScanner::CDiskBlocksScanner(std::uint32_t blockSizeKB)
    : m_dwBlockSizeKB(blockSizeKB), m_dwSectorSize(static_cast<std::uint32_t>(kSectorSize))
{
}

CDiskBlocksScanner::~CDiskBlocksScanner() { m_bRunning = false; }

void CDiskBlocksScanner::OnStart() {}

void CDiskBlocksScanner::OnStop() {}

// A read-modify-write, so that a thread that stops the scan also acquires what the scan published
// with its final store of the flag (the owner relies on it before destroying the scanner).
void CDiskBlocksScanner::Stop() { m_bRunning.exchange(false); }

bool CDiskBlocksScanner::IsRunning() const { return m_bRunning; }

DWORDLONG CDiskBlocksScanner::ProcessedBytes() const { return m_ullProcessed; }

DWORDLONG CDiskBlocksScanner::TotalBytes() const { return m_ullTotal; }

ScanOutcome CDiskBlocksScanner::LastOutcome() const { return m_outcome; }

std::vector<kb::salvage::ByteRange> CDiskBlocksScanner::UnreadRanges() const
{
    std::lock_guard<std::mutex> lock(m_unreadMutex);
    return m_unread;
}

void CDiskBlocksScanner::ReadThrough(std::unique_ptr<kb::platform::SectorSource> source)
{
    m_source = std::move(source);
    m_sourceGiven = m_source != nullptr;
}

void CDiskBlocksScanner::NoteUnread(const std::vector<kb::salvage::ByteRange>& ranges)
{
    std::lock_guard<std::mutex> lock(m_unreadMutex);
    for (const kb::salvage::ByteRange& range : ranges) {
        if (!m_unread.empty() && m_unread.back().End() == range.offset)
            m_unread.back().length += range.length;
        else
            m_unread.push_back(range);
    }
}

DWORDLONG CDiskBlocksScanner::ScanBlocks(DWORDLONG startSector, DWORDLONG sectorCount)
{
    if (!IsOpen() || sectorCount == 0 || m_dwBlockSizeKB == 0)
        return 0;
    // Testing and setting the flag in one step: of two calls at the same time only one runs.
    bool idle = false;
    if (!m_bRunning.compare_exchange_strong(idle, true))
        return 0;

    // A start beyond 2^64 bytes saturates, and the first seek then fails.
    const DWORDLONG startByte = SaturatingMul(startSector, m_dwSectorSize);
    const DWORDLONG totalBytes = SaturatingMul(sectorCount, m_dwSectorSize);
    m_ullRangeStart = startByte;
    m_ullProcessed = 0;
    m_ullTotal = totalBytes;
    {
        std::lock_guard<std::mutex> lock(m_unreadMutex);
        m_unread.clear();
    }
    if (!m_sourceGiven)
        m_source = kb::platform::FileSource::Borrow(m_hFile);

    // One buffer per scan. Failing to get it still ends the scan through OnStop, so the receiver
    // is not left waiting, and the outcome says why nothing was read.
    const std::size_t blockBytes = std::size_t{m_dwBlockSizeKB} * 1024;
    const std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[blockBytes]);

    OnStart();
    ScanOutcome outcome = ScanOutcome::BufferUnavailable;
    DWORDLONG consumed = 0;
    if (!m_source)
        outcome = ScanOutcome::ReadFailed;
    else if (buffer)
        consumed = ReadBlocks(startByte, totalBytes, buffer.get(), &outcome);
    if (!m_sourceGiven)
        m_source.reset();
    m_outcome = outcome;
    OnStop();
    m_bRunning = false;
    return consumed;
}

DWORDLONG CDiskBlocksScanner::ReadBlocks(DWORDLONG startByte, DWORDLONG totalBytes, BYTE* buffer,
                                         ScanOutcome* outcome)
{
    // One read call takes an int count; the largest whole number of sectors that fits.
    const DWORDLONG maxRequest = DWORDLONG{INT_MAX} / m_dwSectorSize * m_dwSectorSize;
    const DWORDLONG blockBytes = std::min<DWORDLONG>(DWORDLONG{m_dwBlockSizeKB} * 1024, maxRequest);
    kb::salvage::SalvagingReader reader(*m_source, kb::salvage::ScanRules());
    DWORDLONG consumed = 0;
    while (m_bRunning && consumed < totalBytes) {
        const DWORDLONG position = SaturatingAdd(startByte, consumed);
        // What the device holds of this block; nothing left means it is shorter than the range.
        const DWORDLONG deviceLeft = position < m_source->Size() ? m_source->Size() - position : 0;
        const DWORDLONG request = std::min({blockBytes, totalBytes - consumed, deviceLeft});
        if (request == 0) {
            *outcome = ScanOutcome::DeviceEnded;
            return consumed;
        }
        const kb::salvage::SalvagedRead read = reader.Read(position, buffer, static_cast<std::size_t>(request));
        // A device that is no longer there ends the scan as any failed read did before.
        if (read.deviceGone) {
            *outcome = ScanOutcome::ReadFailed;
            return consumed;
        }
        NoteUnread(read.notRead);
        DWORDLONG finished = OnData(position, buffer, static_cast<std::uint32_t>(request));
        if (finished == 0)
            finished = request;  // never stand still
        // The sum saturates rather than wrap, so the scan only moves forward; a volume whose end
        // does not fall on a sector boundary resumes at the next whole sector, the only place a raw
        // disk can be read from.
        consumed = RoundUpSaturating(SaturatingAdd(consumed, finished), m_dwSectorSize);
        m_ullProcessed = consumed;
    }
    *outcome = consumed >= totalBytes ? ScanOutcome::Completed : ScanOutcome::Stopped;
    return consumed;
}
