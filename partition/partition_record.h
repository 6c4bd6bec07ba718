#pragma once
#include "base/kb_types.h"

#include <cstdint>

// One partition-table entry as stored, plus where it was found.
struct PARTITION_RECORD {
    BYTE BootIndicator;
    BYTE FirstChs[3];
    BYTE PartitionType;
    BYTE LastChs[3];
    std::uint32_t FirstSector;  // as stored: relative to the EBR for a logical partition
    std::uint32_t SectorCount;
    DWORDLONG TableOffset;      // byte offset of the sector holding the entry (0 for the MBR)
};

// Copies the 16-byte entry at entry into a record found in the table sector at tableOffset.
PARTITION_RECORD ReadPartitionRecord(const BYTE* entry, DWORDLONG tableOffset);
