#include "partition/table_walk.h"

#include "partition/mbr_layout.h"

#include <algorithm>
#include <iterator>

namespace kb::mbr {

namespace {

constexpr BYTE kExtendedTypes[] = {0x05, 0x0F, 0x85};

// FAT16, NTFS and FAT32 types and their hidden variants: the types a BitLocker volume can carry.
constexpr BYTE kDataTypes[] = {0x04, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x14, 0x16, 0x17, 0x1B, 0x1C};

template <std::size_t N>
bool InTypeClass(const BYTE (&types)[N], int type)
{
    const BYTE low = static_cast<BYTE>(type & 0xFF);
    return std::find(std::begin(types), std::end(types), low) != std::end(types);
}

int Broken(ChainBreak* chainBreak, std::uint64_t offset, BreakReason reason, int errorNumber = 0)
{
    chainBreak->sectorOffset = offset;
    chainBreak->reason = reason;
    chainBreak->errorNumber = errorNumber;
    return reason == BreakReason::LinkNotForward ? kChainLoops : kChainBroken;
}

}  // namespace

bool IsExtendedType(int type) { return InTypeClass(kExtendedTypes, type); }

bool IsDataType(int type) { return InTypeClass(kDataTypes, type); }

int WalkExtendedChain(platform::SectorSource& source, std::uint32_t sectorSize, std::uint64_t extendedStart,
                      std::vector<PARTITION_RECORD>* records, ChainBreak* chainBreak)
{
    if (extendedStart == 0)
        return Broken(chainBreak, 0, BreakReason::StartsAtMbr);
    BYTE ebr[kSectorBytes];
    std::uint64_t current = extendedStart;
    // Every link must move forward, so the walk ends after at most one EBR per sector of the disk,
    // or at a link past the end of the disk.
    for (;;) {
        const platform::ReadResult read = source.ReadAt(current, ebr, kSectorBytes);
        if (read.status == platform::ReadStatus::Failed)
            return Broken(chainBreak, current, BreakReason::ReadFailed, read.errorNumber);
        if (read.status == platform::ReadStatus::PastEnd)
            return Broken(chainBreak, current, BreakReason::PastDiskEnd);
        if (!HasBootSignature(ebr))
            return Broken(chainBreak, current, BreakReason::NoSignature);
        const BYTE* logical = EntryAt(ebr, kEbrLogicalEntry);
        if (logical[kEntryType] == 0)
            return Broken(chainBreak, current, BreakReason::EmptyFirstEntry);
        records->push_back(ReadPartitionRecord(logical, current));

        const BYTE* link = EntryAt(ebr, kEbrLinkEntry);
        // An empty entry 2 ends the chain. One that is neither empty nor of an extended type names
        // no next EBR either, so it ends the chain the same way.
        if (!IsExtendedType(link[kEntryType]))
            return kChainEnded;
        const std::uint64_t distance = std::uint64_t{Le32(link + kEntryFirstSector)} * sectorSize;
        if (distance > ~std::uint64_t{0} - extendedStart)
            return Broken(chainBreak, ~std::uint64_t{0}, BreakReason::PastDiskEnd);  // beyond any device
        const std::uint64_t next = extendedStart + distance;
        if (next <= current)
            return Broken(chainBreak, next, BreakReason::LinkNotForward);
        current = next;
    }
}

int WalkPartitionTables(platform::SectorSource& source, std::uint32_t sectorSize, std::vector<PARTITION_RECORD>* records,
                        std::vector<ChainBreak>* breaks)
{
    BYTE mbr[kSectorBytes];
    if (!platform::ReadWhole(source, 0, mbr, kSectorBytes) || !HasBootSignature(mbr))
        return kChainEnded;
    int result = kChainEnded;
    for (int i = 0; i < kEntryCount; ++i) {
        const BYTE* entry = EntryAt(mbr, i);
        if (entry[kEntryType] == 0)
            continue;
        records->push_back(ReadPartitionRecord(entry, 0));
        if (!IsExtendedType(entry[kEntryType]))
            continue;
        const std::uint64_t extendedStart = std::uint64_t{Le32(entry + kEntryFirstSector)} * sectorSize;
        ChainBreak chainBreak;
        const int chain = WalkExtendedChain(source, sectorSize, extendedStart, records, &chainBreak);
        if (chain == kChainEnded)
            continue;
        chainBreak.mbrEntry = i;
        if (breaks != nullptr)
            breaks->push_back(chainBreak);
        if (result == kChainEnded)
            result = chain;
    }
    return result;
}

}  // namespace kb::mbr
