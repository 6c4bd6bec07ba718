#pragma once
#include "base/kb_types.h"

namespace kb::recovery {

// Where a row came from.
enum class RowSource {
    PartitionTable,  // an entry of the disk's partition table
    Scan,            // a volume header found by a sector-range scan
    Metadata,        // a volume found by a scan from its metadata copies, its header gone or damaged
};

// One found or listed volume: what a results row holds.
struct ResultRow {
    DWORDLONG startSector = 0;  // absolute sector of the volume's first sector
    BYTE type = 0;              // type code; high nibble 0xF marks a BitLocker volume
    DWORDLONG sizeBytes = 0;    // 0 when no size was found
    RowSource source = RowSource::Scan;
    // Device byte of the metadata copy the scan found the volume from (source Metadata); 0 else.
    DWORDLONG metadataPosition = 0;
};

// Whether a type code carries the BitLocker mark in its high nibble.
bool HasBitLockerMark(BYTE type);

// Why a row's volume is not written into the partition table.
enum class RestoreRefusal {
    None,            // a BitLocker volume found by a scan: it may be restored
    AlreadyListed,   // the partition table already holds it; a second entry would duplicate it
    NotBitLocker,    // not a BitLocker volume
};

RestoreRefusal WhyNotRestorable(const ResultRow& row);

}  // namespace kb::recovery
