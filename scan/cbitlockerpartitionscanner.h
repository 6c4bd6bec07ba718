#pragma once
#include "base/kb_types.h"
#include "scan/cdiskblocksscanner.h"

#include <QObject>

// Scans a sector range for BitLocker volumes: headers that their metadata confirms, and volumes
// whose header is gone but whose metadata copies are left. The object lives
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
    // One volume whose header is gone or damaged, found from a metadata copy: the same three
    // values, and the device byte of that copy, which the decryption can start from.
    void SignalOnFindVolumeFromMetadata(DWORDLONG StartSector, BYTE Type, DWORDLONG PartitionSize,
                                        DWORDLONG MetadataPosition);
    void SignalOnStart();
    void SignalOnStop();

protected:
    DWORDLONG OnData(DWORDLONG position, const BYTE* data, std::uint32_t length) override;
    void OnStart() override;
    void OnStop() override;

private:
    // Skip target after a found volume, from the block's position; saturates.
    DWORDLONG ResumeBehind(DWORDLONG position, DWORDLONG volumeStart, DWORDLONG size);

    // No volume is taken from its metadata that starts before the range or inside a volume
    // already found: its header would have been seen, or it would be listed twice. Used by the
    // scanning thread only.
    DWORDLONG m_earliestStart = 0;
};
