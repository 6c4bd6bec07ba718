/*
 * Forwards partition-table reads to the kb::mbr chain walkers. Each walk reads from the base's
 * sector source and uses the sector size fixed by the constructor. Both calls need an open device
 * and a non-null record vector.
 */
#include "partition/cpartition.h"

CPartition::CPartition() : m_dwSectorSize(static_cast<std::uint32_t>(kSectorSize)) {}

CPartition::~CPartition() = default;

bool CPartition::IsExtendedPartitionType(int type) { return kb::mbr::IsExtendedType(type); }

bool CPartition::IsDataPartitionType(int type) { return kb::mbr::IsDataType(type); }

int CPartition::GetPartitionTable(std::vector<PARTITION_RECORD>* records, std::vector<kb::mbr::ChainBreak>* breaks)
{
    // A refused request returns 1 here, while GetExtendedPartitionTable returns 0 for the same
    // conditions.
    if (records == nullptr || !IsOpen() || m_dwSectorSize == 0)
        return 1;
    kb::platform::FileSource* source = Sectors();
    return source ? kb::mbr::WalkPartitionTables(*source, m_dwSectorSize, records, breaks) : 1;
}

int CPartition::GetExtendedPartitionTable(std::vector<PARTITION_RECORD>* records, DWORDLONG extendedStart)
{
    if (records == nullptr || !IsOpen() || m_dwSectorSize == 0)
        return 0;
    kb::platform::FileSource* source = Sectors();
    // Where the chain broke is thrown away; the caller sees only the 1, 0 or -1 result.
    kb::mbr::ChainBreak ignored;
    return source ? kb::mbr::WalkExtendedChain(*source, m_dwSectorSize, extendedStart, records, &ignored) : 0;
}
