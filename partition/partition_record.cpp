/*
 * Turns a raw 16-byte table entry into a PARTITION_RECORD field by field.
 */
#include "partition/partition_record.h"

#include "partition/mbr_layout.h"

#include <algorithm>

using namespace kb::mbr;

PARTITION_RECORD ReadPartitionRecord(const BYTE* entry, DWORDLONG tableOffset)
{
    PARTITION_RECORD record;
    record.BootIndicator = entry[kEntryBootIndicator];
    std::copy_n(entry + kEntryFirstChs, kChsBytes, record.FirstChs);
    record.PartitionType = entry[kEntryType];
    std::copy_n(entry + kEntryLastChs, kChsBytes, record.LastChs);
    // Little-endian values are kept as stored, so a logical partition's start stays relative to
    // its EBR.
    record.FirstSector = kb::Le32(entry + kEntryFirstSector);
    record.SectorCount = kb::Le32(entry + kEntrySectorCount);
    record.TableOffset = tableOffset;
    return record;
}
