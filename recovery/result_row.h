#pragma once
#include "disk/kb_types.h"

namespace kb::recovery {

// One found or listed volume: what a results row holds.
struct ResultRow {
    DWORDLONG startSector = 0;  // absolute sector of the volume's first sector
    BYTE type = 0;              // type code; high nibble 0xF marks a BitLocker volume
    DWORDLONG sizeBytes = 0;    // 0 when no size was found
};

// Whether a type code carries the BitLocker mark in its high nibble.
bool HasBitLockerMark(BYTE type);

}  // namespace kb::recovery
