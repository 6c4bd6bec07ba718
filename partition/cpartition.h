#pragma once
#include "disk/cfileoperate.h"
#include "partition/partition_record.h"
#include "partition/table_walk.h"

#include <cstdint>
#include <vector>

// Reads a disk's MBR and follows every extended partition's EBR chain, appending one record per
// partition-table entry. The caller opens the device (read-only suffices) with Open first; the
// walks read it through the base's sector source.
class CPartition : public CFileOperate
{
public:
    CPartition();
    ~CPartition() override;

    // 1 when every chain ends normally (also for a missing or unreadable MBR), otherwise the 0 or -1
    // of the first extended chain that did not. A broken chain does not stop the walk: the later
    // MBR entries are still read, and breaks (when given) receives where and why each chain broke.
    int GetPartitionTable(std::vector<PARTITION_RECORD>* records, std::vector<kb::mbr::ChainBreak>* breaks = nullptr);

    // Follows the EBR chain of the extended partition whose first byte is extendedStart.
    // 1: the chain ended normally; 0: an EBR could not be read, lacks 55 AA or has an empty
    // entry 1, or the chain starts at the MBR; -1: a link does not move forward. Records appended
    // before the end stay.
    int GetExtendedPartitionTable(std::vector<PARTITION_RECORD>* records, DWORDLONG extendedStart);

    // Type classes; both look only at the low eight bits of type.
    static bool IsExtendedPartitionType(int type);
    static bool IsDataPartitionType(int type);

protected:
    std::uint32_t m_dwSectorSize;
};
