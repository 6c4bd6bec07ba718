#include "recovery/restored_entry.h"

#include "partition/mbr_layout.h"

#include <cstring>

namespace kb::recovery {

namespace {

// Sector count written when a volume's size is unknown or does not fit the entry's 32 bits.
constexpr std::uint32_t kFallbackSectorCount = 10000000;
// CHS fields of the written entry: beyond CHS addressing, so readers use the LBA fields.
constexpr BYTE kBeyondChs[kb::mbr::kChsBytes] = {0xFE, 0x3F, 0x00};
constexpr int kRestoredEntryIndex = 3;

}  // namespace

std::uint32_t RestoredEntrySectorCount(DWORDLONG sizeBytes)
{
    // The volume's own size, so that the restored partition is not cut short.
    const DWORDLONG sectors = sizeBytes / kSectorSize + (sizeBytes % kSectorSize != 0 ? 1 : 0);
    if (sectors == 0 || sectors > 0xFFFFFFFFULL)
        return kFallbackSectorCount;
    return static_cast<std::uint32_t>(sectors);
}

void FillRestoredPartitionEntry(BYTE* mbr, const ResultRow& row)
{
    using namespace kb::mbr;
    BYTE* entry = mbr + kFirstEntryOffset + kEntryBytes * kRestoredEntryIndex;
    entry[kEntryBootIndicator] = 0x00;
    std::memcpy(entry + kEntryFirstChs, kBeyondChs, kChsBytes);
    entry[kEntryType] = row.type;
    std::memcpy(entry + kEntryLastChs, kBeyondChs, kChsBytes);
    kb::WriteLe32(entry + kEntryFirstSector, static_cast<std::uint32_t>(row.startSector));
    kb::WriteLe32(entry + kEntrySectorCount, RestoredEntrySectorCount(row.sizeBytes));
}

}  // namespace kb::recovery
