#pragma once
#include "recovery/result_row.h"

#include <cstdint>

namespace kb::recovery {

// Sector count of the entry written for a volume of sizeBytes: its size rounded up to whole
// sectors, or 10000000 when the size is unknown (0) or does not fit the entry's 32 bits.
std::uint32_t RestoredEntrySectorCount(DWORDLONG sizeBytes);

// Fills entry 4 of a 512-byte MBR for a restored volume: not active, CHS FE 3F 00, the row's type
// code, the low 32 bits of its start sector and RestoredEntrySectorCount of its size. Every other
// byte of the MBR stays as it is.
void FillRestoredPartitionEntry(BYTE* mbr, const ResultRow& row);

}  // namespace kb::recovery
