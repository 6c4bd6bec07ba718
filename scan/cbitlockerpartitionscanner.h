#pragma once
#include "disk/kb_types.h"
#include "scan/cdiskblocksscanner.h"

#include <QObject>

// Scans a sector range for BitLocker volume headers and reports each one that its metadata
// confirms. The object lives
// in the GUI thread while ScanRange runs on a worker thread, so its signals reach receivers there
// queued; the receiver registers DWORDLONG and BYTE as meta-types before connecting.
class CBitLockerPartitionScanner : public QObject, public CDiskBlocksScanner
{
    Q_OBJECT

public:
    explicit CBitLockerPartitionScanner(QObject* parent = nullptr);
    ~CBitLockerPartitionScanner() override;

    // Runs ScanBlocks; the member function the background task runs.
    DWORDLONG ScanRange(DWORDLONG startSector, DWORDLONG sectorCount);

signals:
    // One volume: its absolute sector, its type code (BITLOCKER_TYPE_FAT or
    // BITLOCKER_TYPE_NTFS) and its size in bytes (0 when no size was found).
    void SignalOnFindBitBlockPartition(DWORDLONG StartSector, BYTE Type, DWORDLONG PartitionSize);
    void SignalOnStart();
    void SignalOnStop();

protected:
    DWORDLONG OnData(DWORDLONG position, const BYTE* data, std::uint32_t length) override;
    void OnStart() override;
    void OnStop() override;
};
