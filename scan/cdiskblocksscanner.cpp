#include "scan/cdiskblocksscanner.h"

#include "platform/background_worker.h"
#include "platform/direct_io.h"
#include "platform/last_error.h"
#include "platform/uncached_source.h"
#include "scan/saturating_math.h"

#include <algorithm>
#include <cerrno>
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

int CDiskBlocksScanner::ReadErrorNumber() const { return m_readErrorNumber; }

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
    m_readErrorNumber = 0;
    {
        std::lock_guard<std::mutex> lock(m_unreadMutex);
        m_unread.clear();
    }
    if (!m_sourceGiven)
        m_source = kb::platform::UncachedSource::Borrow(Sectors());

    // Two buffers per scan: one is examined while the next block is read into the other.
    // Failing to get them still ends the scan through OnStop, so the receiver is not left
    // waiting, and the outcome says why nothing was read.
    const std::size_t blockBytes = std::size_t{m_dwBlockSizeKB} * 1024;
    kb::platform::AlignedBuffer buffers[2] = {kb::platform::AllocateAligned(blockBytes),
                                              kb::platform::AllocateAligned(blockBytes)};

    OnStart();
    ScanOutcome outcome = ScanOutcome::BufferUnavailable;
    DWORDLONG consumed = 0;
    if (!m_source) {
        outcome = ScanOutcome::ReadFailed;
        m_readErrorNumber = kb::platform::LastErrorNumber();
    }
    else if (buffers[0] && buffers[1])
        consumed = ReadBlocks(startByte, totalBytes, buffers[0].get(), buffers[1].get(), &outcome);
    if (!m_sourceGiven)
        m_source.reset();
    m_outcome = outcome;
    OnStop();
    m_bRunning = false;
    return consumed;
}

namespace {

// The read ahead goes through this: once the scan ends, a read it no longer needs (on a failing
// disk perhaps minutes of retries) fails at its next call instead of holding up the end.
class AbandonableSource final : public kb::platform::SectorSource
{
public:
    explicit AbandonableSource(kb::platform::SectorSource& source) : m_source(source) {}
    std::uint64_t Size() const override { return m_source.Size(); }
    std::uint32_t SectorSize() const override { return m_source.SectorSize(); }
    kb::platform::ReadResult ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override
    {
        if (m_abandoned)
            return {kb::platform::ReadStatus::Failed, 0, ECANCELED};
        return m_source.ReadAt(offset, buffer, count);
    }
    void Abandon() { m_abandoned = true; }

private:
    kb::platform::SectorSource& m_source;
    std::atomic<bool> m_abandoned{false};
};

// Abandons the source's reads when it goes.
struct AbandonOnExit {
    AbandonableSource& source;
    ~AbandonOnExit() { source.Abandon(); }
};

// A block being read on another thread, and the reader as it stands after that read (a
// salvaging reader carries skips from one block to the next; the block may be dropped).
struct ReadAhead {
    DWORDLONG position = 0;
    DWORDLONG length = 0;
    BYTE* buffer = nullptr;
    std::unique_ptr<kb::salvage::SalvagingReader> reader;  // set while one is read or ready
    kb::salvage::SalvagedRead read;
};

}  // namespace

DWORDLONG CDiskBlocksScanner::ReadBlocks(DWORDLONG startByte, DWORDLONG totalBytes, BYTE* buffer, BYTE* spare,
                                         ScanOutcome* outcome)
{
    // One read call takes an int count; the largest whole number of sectors that fits.
    const DWORDLONG maxRequest = DWORDLONG{INT_MAX} / m_dwSectorSize * m_dwSectorSize;
    const DWORDLONG blockBytes = std::min<DWORDLONG>(DWORDLONG{m_dwBlockSizeKB} * 1024, maxRequest);
    AbandonableSource source(*m_source);
    auto reader = std::make_unique<kb::salvage::SalvagingReader>(source, kb::salvage::ScanRules());
    // What the device holds of the block at consumed; nothing left means it is shorter than the range.
    const auto requestAt = [&](DWORDLONG consumedSoFar) {
        const DWORDLONG position = SaturatingAdd(startByte, consumedSoFar);
        const DWORDLONG deviceLeft = position < m_source->Size() ? m_source->Size() - position : 0;
        return std::min({blockBytes, totalBytes - consumedSoFar, deviceLeft});
    };
    ReadAhead ahead;
    kb::platform::BackgroundWorker worker;  // after ahead: it goes first, ending the read
    const AbandonOnExit abandon{source};     // before that, the read is abandoned
    DWORDLONG consumed = 0;
    while (m_bRunning && consumed < totalBytes) {
        const DWORDLONG position = SaturatingAdd(startByte, consumed);
        const DWORDLONG request = requestAt(consumed);
        if (request == 0) {
            *outcome = ScanOutcome::DeviceEnded;
            return consumed;
        }
        kb::salvage::SalvagedRead read;
        worker.Wait();
        if (ahead.reader && ahead.position == position && ahead.length == request) {
            read = std::move(ahead.read);
            reader = std::move(ahead.reader);
            std::swap(buffer, spare);  // the block is in the spare buffer
        } else {
            // The examiner skipped past the block read ahead.
            ahead.reader.reset();
            read = reader->Read(position, buffer, static_cast<std::size_t>(request));
        }
        // A device that is no longer there ends the scan as any failed read did before.
        if (read.deviceGone) {
            *outcome = ScanOutcome::ReadFailed;
            m_readErrorNumber = read.errorNumber;
            return consumed;
        }
        NoteUnread(read.notRead);

        // The next block, as it will be when the examiner takes just this one, is read meanwhile,
        // unless the system already reads ahead (the page cache): then it is read in line, which
        // spares two thread wake-ups per block.
        const DWORDLONG next = SaturatingAdd(consumed, request);
        if (!m_source->SystemReadsAhead() && next < totalBytes && requestAt(next) > 0) {
            ahead.position = SaturatingAdd(startByte, next);
            ahead.length = requestAt(next);
            ahead.buffer = spare;
            ahead.reader = std::make_unique<kb::salvage::SalvagingReader>(*reader);
            worker.Start([&ahead] {
                ahead.read = ahead.reader->Read(ahead.position, ahead.buffer, static_cast<std::size_t>(ahead.length));
            });
        }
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
