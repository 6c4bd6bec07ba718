#include "scan/scan_session.h"

#include <algorithm>

ScanSession::ScanSession(int tickMs, QObject* parent) : QObject(parent)
{
    // These run on the scanning thread, in the order the scanner reports: a stop asked for before
    // the scanner was running is honoured as it starts, and a volume is listed before the scan
    // moves past it.
    connect(
        &m_scanner, &CBitLockerPartitionScanner::SignalOnStart, this,
        [this] {
            m_awaitingStart = false;
            if (m_stopRequested)
                m_scanner.Stop();
            emit Started();
        },
        Qt::DirectConnection);
    connect(
        &m_scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition, this,
        [this](DWORDLONG start, BYTE type, DWORDLONG size) { Found({start, type, size}); }, Qt::DirectConnection);
    connect(
        &m_scanner, &CBitLockerPartitionScanner::SignalOnFindVolumeFromMetadata, this,
        [this](DWORDLONG start, BYTE type, DWORDLONG size, DWORDLONG metadata) {
            Found({start, type, size, true, metadata});
        },
        Qt::DirectConnection);
    // Reaches this thread queued, after every volume found.
    connect(&m_scanner, &CBitLockerPartitionScanner::SignalOnStop, this, &ScanSession::Stopped);
    if (tickMs > 0) {
        m_ticks.setInterval(tickMs);
        connect(this, &ScanSession::Started, &m_ticks, qOverload<>(&QTimer::start));
        connect(this, &ScanSession::Stopped, &m_ticks, &QTimer::stop);
        connect(&m_ticks, &QTimer::timeout, this, &ScanSession::Ticked);
    }
}

ScanSession::~ScanSession() { StopAndWait(); }

bool ScanSession::Open(const std::string& disk)
{
    // The previous thread has announced its end and is only returning; the device is not
    // reopened under it.
    Join();
    return m_scanner.Open(disk.c_str(), true);
}

void ScanSession::Start(DWORDLONG startSector, DWORDLONG sectorCount)
{
    Join();
    m_stopRequested = false;
    m_awaitingStart = true;
    {
        std::lock_guard<std::mutex> lock(m_findsMutex);
        m_finds.clear();
    }
    m_startSector = startSector;
    m_throughput.Reset();
    m_clock.start();
    {
        std::lock_guard<std::mutex> lock(m_doneMutex);
        m_done = false;
    }
    m_thread = std::thread([this, startSector, sectorCount] {
        m_scanner.ScanRange(startSector, sectorCount);
        // A scan refused before it began reports neither start nor stop.
        m_awaitingStart = false;
        {
            std::lock_guard<std::mutex> lock(m_doneMutex);
            m_done = true;
        }
        m_doneSignal.notify_all();
    });
}

void ScanSession::Stop()
{
    // Kept first: a scanner that begins after this sees it, one running already is stopped.
    m_stopRequested = true;
    m_scanner.Stop();
}

void ScanSession::StopAndWait()
{
    Stop();
    Join();
}

bool ScanSession::IsScanning() const { return m_awaitingStart || m_scanner.IsRunning(); }

bool ScanSession::WaitFor(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(m_doneMutex);
    return m_doneSignal.wait_for(lock, wait, [this] { return m_done; });
}

void ScanSession::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::optional<ScanTick> ScanSession::Tick()
{
    const DWORDLONG total = m_scanner.TotalBytes();
    if (total == 0)
        return std::nullopt;
    // A count past the total (a volume reaching past the range's end) is shown as the total.
    const DWORDLONG processed = std::min(m_scanner.ProcessedBytes(), total);
    m_throughput.Add(static_cast<std::uint64_t>(m_clock.elapsed()), processed);
    return MakeScanTick(processed, total, m_throughput);
}

std::vector<ScanFind> ScanSession::Finds() const
{
    std::lock_guard<std::mutex> lock(m_findsMutex);
    return m_finds;
}

void ScanSession::Found(const ScanFind& find)
{
    std::lock_guard<std::mutex> lock(m_findsMutex);
    m_finds.push_back(find);
}
