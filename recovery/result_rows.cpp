/*
 * Decides from a row's source and type code whether its volume may be written back into the
 * partition table, and keeps results rows with lookups by index.
 */
#include "recovery/result_rows.h"

#include "fveformat/volume_recognition.h"

namespace kb::recovery {

// Only the high nibble is compared, so 0xFB and 0xFC both carry the mark.
bool HasBitLockerMark(BYTE type) { return (type & 0xF0) == BITLOCKER_TYPE_MARK; }

RestoreRefusal WhyNotRestorable(const ResultRow& row)
{
    // Source is checked first: a listed BitLocker partition still gives AlreadyListed.
    if (row.source == RowSource::PartitionTable)
        return RestoreRefusal::AlreadyListed;
    if (!HasBitLockerMark(row.type))
        return RestoreRefusal::NotBitLocker;
    return RestoreRefusal::None;
}

bool ResultRows::AddIfNew(const ResultRow& row)
{
    // Only start sectors are compared, so the first row for a sector stays.
    for (const ResultRow& existing : m_rows)
        if (existing.startSector == row.startSector)
            return false;
    m_rows.push_back(row);
    return true;
}

const ResultRow* ResultRows::At(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_rows.size())
        return nullptr;
    return &m_rows[static_cast<std::size_t>(index)];
}

bool ResultRows::IsBitLocker(int index) const
{
    const ResultRow* row = At(index);
    return row != nullptr && HasBitLockerMark(row->type);
}

}  // namespace kb::recovery
