#pragma once
#include "base/kb_types.h"
#include "scan/cbitlockerpartitionscanner.h"
#include "scan/scan_find.h"
#include "scan/scan_progress_text.h"
#include "scan/throughput_window.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One sector-range scan at a time, run on a thread of its own, for the window and the command
// line alike: the scanner, its thread, a stop asked for before the scan has started, the volumes
// it found and the measure of its speed. The session lives in the thread that starts scans; its
// signals reach receivers there queued. Volumes found also come as the scanner's own signals.
class ScanSession : public QObject
{
    Q_OBJECT

public:
    // tickMs: how often Ticked comes while a scan runs; 0 for never (the owner polls).
    explicit ScanSession(int tickMs = 0, QObject* parent = nullptr);
    // Stops a scan in flight and waits for its thread.
    ~ScanSession() override;

    // Opens the disk for the next scan once the previous scan's thread has returned; false with
    // the platform's last error when it cannot be opened.
    bool Open(const std::string& disk);
    // Launches the scan of sectorCount sectors from startSector of the opened disk.
    void Start(DWORDLONG startSector, DWORDLONG sectorCount);
    // Ends the scan after the block in hand; one launched but not yet started ends as it starts.
    void Stop();
    // Launched and not yet ended, also before the scanner has begun.
    bool IsScanning() const;
    // Stops the scan and waits for its thread to return.
    void StopAndWait();
    // Waits up to `wait` for the scan's thread to return; true once it has, or when none runs.
    bool WaitFor(std::chrono::milliseconds wait);

    // First sector of the current or last scan.
    DWORDLONG StartSector() const { return m_startSector; }
    // The display's tick: the progress now, counted into the speed measure first; none before
    // the scan knows its total.
    std::optional<ScanTick> Tick();
    // Volumes the current or last scan found so far, in the order found. Read ProcessedBytes
    // before: every volume found before that position is in the list.
    std::vector<ScanFind> Finds() const;

    CBitLockerPartitionScanner& Scanner() { return m_scanner; }
    const CBitLockerPartitionScanner& Scanner() const { return m_scanner; }
    ThroughputWindow& Throughput() { return m_throughput; }

signals:
    void Started();
    void Ticked();
    void Stopped();

private:
    void Join();
    void Found(const ScanFind& find);

    CBitLockerPartitionScanner m_scanner;
    std::thread m_thread;
    std::mutex m_doneMutex;
    std::condition_variable m_doneSignal;
    bool m_done = true;  // under m_doneMutex
    std::atomic<bool> m_awaitingStart{false};
    std::atomic<bool> m_stopRequested{false};
    mutable std::mutex m_findsMutex;
    std::vector<ScanFind> m_finds;
    DWORDLONG m_startSector = 0;
    QTimer m_ticks;
    ThroughputWindow m_throughput;
    QElapsedTimer m_clock;
};
