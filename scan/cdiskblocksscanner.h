#pragma once
#include "disk/cfileoperate.h"
#include "scan/scan_outcome.h"

#include <atomic>
#include <cstdint>

// Reads a sector range of the open device in large blocks and hands each block to OnData.
// The scan runs synchronously in the calling thread; Stop, IsRunning and the counters may be used
// from another thread while it runs.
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

protected:
    // Examines length (> 0) bytes read from device byte position. Returns how many bytes, counted
    // from position, the scan has finished with: length for the block, more to skip ahead. The next
    // read starts there, rounded up to a whole sector; a return of 0 counts as length.
    virtual DWORDLONG OnData(DWORDLONG position, const BYTE* data, std::uint32_t length) = 0;
    virtual void OnStart();
    virtual void OnStop();

    // Device byte where the current (or last) scan's range starts; for the scanning thread.
    DWORDLONG RangeStartByte() const { return m_ullRangeStart; }

    const std::uint32_t m_dwBlockSizeKB;
    const std::uint32_t m_dwSectorSize;

private:
    // The read loop; returns the bytes consumed and how it ended.
    DWORDLONG ReadBlocks(DWORDLONG startByte, DWORDLONG totalBytes, BYTE* buffer, ScanOutcome* outcome);

    DWORDLONG m_ullRangeStart = 0;
    std::atomic<DWORDLONG> m_ullProcessed{0};
    std::atomic<DWORDLONG> m_ullTotal{0};
    std::atomic<bool> m_bRunning{false};
    std::atomic<ScanOutcome> m_outcome{ScanOutcome::None};
};
