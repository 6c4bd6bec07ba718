#include "scan/cdiskblocksscanner.h"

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

    // One buffer per scan. Failing to get it still ends the scan through OnStop, so the receiver
    // is not left waiting, and the outcome says why nothing was read.
    const std::size_t blockBytes = std::size_t{m_dwBlockSizeKB} * 1024;
    const std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[blockBytes]);

    OnStart();
    ScanOutcome outcome = ScanOutcome::BufferUnavailable;
    DWORDLONG consumed = 0;
    if (buffer)
        consumed = ReadBlocks(startByte, totalBytes, buffer.get(), &outcome);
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
    DWORDLONG consumed = 0;
    while (m_bRunning && consumed < totalBytes) {
        const DWORDLONG position = SaturatingAdd(startByte, consumed);
        const int request = static_cast<int>(std::min(blockBytes, totalBytes - consumed));
        // A seek that does not land (past 2^63) must not let the next read pass for this position.
        if (Seek(static_cast<long long>(position), DISK_ORIGIN_BEGIN) != position) {
            *outcome = ScanOutcome::ReadFailed;
            return consumed;
        }
        const int got = Read(buffer, request);
        if (got <= 0) {
            *outcome = got == 0 ? ScanOutcome::DeviceEnded : ScanOutcome::ReadFailed;
            return consumed;
        }
        DWORDLONG finished = OnData(position, buffer, static_cast<std::uint32_t>(got));
        if (finished == 0)
            finished = static_cast<DWORDLONG>(got);  // never stand still
        // The sum saturates rather than wrap, so the scan only moves forward; a volume whose end
        // does not fall on a sector boundary resumes at the next whole sector, the only place a raw
        // disk can be read from.
        consumed = RoundUpSaturating(SaturatingAdd(consumed, finished), m_dwSectorSize);
        m_ullProcessed = consumed;
    }
    *outcome = consumed >= totalBytes ? ScanOutcome::Completed : ScanOutcome::Stopped;
    return consumed;
}
