#pragma once
#include "disk/cfileoperate.h"
#include "partition/partition_record.h"

#include <cstdint>
#include <vector>

// Reads a disk's MBR and follows every extended partition's EBR chain, appending one record per
// partition-table entry. The caller opens the device (read-only suffices) with Open first.
class CPartition : public CFileOperate
{
public:
    CPartition();
    ~CPartition() override;

    // 1 when the walk ends normally (also for a missing or unreadable MBR), otherwise the 0 or -1
    // of the first extended chain that did not end normally; later MBR entries are then not read.
    int GetPartitionTable(std::vector<PARTITION_RECORD>* records);

    // Follows the EBR chain of the extended partition whose first byte is extendedStart.
    // 1: the chain ended normally; 0: an EBR could not be read, lacks 55 AA or has an empty
    // entry 1; -1: a link does not move forward. Records appended before the end stay.
    int GetExtendedPartitionTable(std::vector<PARTITION_RECORD>* records, DWORDLONG extendedStart);

    // Type classes; both look only at the low eight bits of type.
    static bool IsExtendedPartitionType(int type);
    static bool IsDataPartitionType(int type);

protected:
    std::uint32_t m_dwSectorSize;

private:
    // Reads the 512-byte sector at byte offset; false unless all of it was read from exactly there.
    bool ReadTableSector(DWORDLONG offset, BYTE* sector);
};
