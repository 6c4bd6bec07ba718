#pragma once
#include "disk/cfileoperate.h"
#include "platform/sector_source.h"
#include "salvage/salvaging_reader.h"
#include "scan/scan_outcome.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Reads a sector range of the open device in large blocks and hands each block to OnData.
// Sectors that cannot be read are retried in smaller pieces and then skipped, in growing steps
// through a dead region (salvage::ScanRules); they are zeros in the block and listed.
// The scan runs in the calling thread. A block device is read past the page cache where it
// allows it, and then the next block is read on another thread while one is examined; through
// the page cache, whose own read-ahead keeps the device busy, blocks are read in line.
// Stop, IsRunning and the counters may be used from another thread while it runs.
class CDiskBlocksScanner : public CFileOperate
{
public:
    static constexpr std::uint32_t kDefaultBlockSizeKB = 12800;  // 12.5 MiB: 25,600 sectors per read

    // The block size is fixed for the object's life; only tests choose another.
    explicit CDiskBlocksScanner(std::uint32_t blockSizeKB = kDefaultBlockSizeKB);
    ~CDiskBlocksScanner() override;

    // Scans sectorCount sectors from startSector of the device opened beforehand with Open.
    // Returns the bytes consumed; 0 without calling any hook when refused: no device open, a scan
    // already running, or sectorCount 0. Every scan that is not refused calls OnStart
    // once and OnStop once, also when its buffer cannot be allocated.
    DWORDLONG ScanBlocks(DWORDLONG startSector, DWORDLONG sectorCount);

    // Ends the running scan after the block in hand has been examined.
    void Stop();
    bool IsRunning() const;

    // Bytes of the range consumed so far (moves once per block or skip; can pass the total when a
    // found volume reaches past the range's end) and bytes in the range of the current or last scan.
    DWORDLONG ProcessedBytes() const;
    DWORDLONG TotalBytes() const;
    ScanOutcome LastOutcome() const;
    // errno of the read that ended the current or last scan (ScanOutcome::ReadFailed), whichever
    // thread made it; 0 when no read ended it.
    int ReadErrorNumber() const;
    // The device byte ranges the current or last scan could not read or skipped, in order.
    std::vector<kb::salvage::ByteRange> UnreadRanges() const;

    // The next scans read through this source instead of the open device (a test's double).
    void ReadThrough(std::unique_ptr<kb::platform::SectorSource> source);

protected:
    // Examines length (> 0) bytes read from device byte position. Returns how many bytes, counted
    // from position, the scan has finished with: length for the block, more to skip ahead. The next
    // read starts there, rounded up to a whole sector; a return of 0 counts as length.
    virtual DWORDLONG OnData(DWORDLONG position, const BYTE* data, std::uint32_t length) = 0;
    virtual void OnStart();
    virtual void OnStop();

    // What the running scan reads through; OnData may read more of the device with it.
    kb::platform::SectorSource& Source() { return *m_source; }
    // Device byte where the current (or last) scan's range starts; for the scanning thread.
    DWORDLONG RangeStartByte() const { return m_ullRangeStart; }

    const std::uint32_t m_dwBlockSizeKB;
    const std::uint32_t m_dwSectorSize;

private:
    // The read loop; returns the bytes consumed and how it ended.
    // The block after the one being examined is read into the spare buffer meanwhile, unless
    // the source's system reads ahead by itself.
    DWORDLONG ReadBlocks(DWORDLONG startByte, DWORDLONG totalBytes, BYTE* buffer, BYTE* spare, ScanOutcome* outcome);

    void NoteUnread(const std::vector<kb::salvage::ByteRange>& ranges);

    std::unique_ptr<kb::platform::SectorSource> m_source;  // during a scan, or given by ReadThrough
    bool m_sourceGiven = false;
    mutable std::mutex m_unreadMutex;
    std::vector<kb::salvage::ByteRange> m_unread;
    DWORDLONG m_ullRangeStart = 0;
    std::atomic<DWORDLONG> m_ullProcessed{0};
    std::atomic<DWORDLONG> m_ullTotal{0};
    std::atomic<bool> m_bRunning{false};
    std::atomic<ScanOutcome> m_outcome{ScanOutcome::None};
    std::atomic<int> m_readErrorNumber{0};
};
