#include "partition/cpartition.h"

#include "partition/mbr_layout.h"

#include <algorithm>
#include <iterator>

using namespace kb::mbr;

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

}  // namespace

CPartition::CPartition() : m_dwSectorSize(static_cast<std::uint32_t>(kSectorBytes)) {}

CPartition::~CPartition() = default;

bool CPartition::IsExtendedPartitionType(int type) { return InTypeClass(kExtendedTypes, type); }

bool CPartition::IsDataPartitionType(int type) { return InTypeClass(kDataTypes, type); }

bool CPartition::ReadTableSector(DWORDLONG offset, BYTE* sector)
{
    // A seek that does not land on the offset (beyond 2^63) must not let a read from the
    // previous position pass for this sector.
    if (Seek(static_cast<long long>(offset), DISK_ORIGIN_BEGIN) != offset)
        return false;
    return Read(sector, static_cast<int>(kSectorBytes)) == static_cast<int>(kSectorBytes);
}

int CPartition::GetPartitionTable(std::vector<PARTITION_RECORD>* records)
{
    if (records == nullptr || !IsOpen() || m_dwSectorSize == 0)
        return 1;
    BYTE mbr[kSectorBytes];
    if (!ReadTableSector(0, mbr) || !HasBootSignature(mbr))
        return 1;
    for (int i = 0; i < kEntryCount; ++i) {
        const BYTE* entry = EntryAt(mbr, i);
        if (entry[kEntryType] == 0)
            continue;
        records->push_back(ReadPartitionRecord(entry, 0));
        if (!IsExtendedPartitionType(entry[kEntryType]))
            continue;
        const DWORDLONG extendedStart = DWORDLONG{kb::ReadLe32(entry + kEntryFirstSector)} * m_dwSectorSize;
        const int chain = GetExtendedPartitionTable(records, extendedStart);
        if (chain != 1)
            return chain;
    }
    return 1;
}

int CPartition::GetExtendedPartitionTable(std::vector<PARTITION_RECORD>* records, DWORDLONG extendedStart)
{
    if (records == nullptr || !IsOpen() || m_dwSectorSize == 0)
        return 0;
    BYTE ebr[kSectorBytes];
    DWORDLONG current = extendedStart;
    // Every link must move forward, so the walk ends after at most one EBR per sector of the disk,
    // and a link past the end of the disk ends it with an unreadable EBR.
    for (;;) {
        if (!ReadTableSector(current, ebr) || !HasBootSignature(ebr))
            return 0;
        const BYTE* logical = EntryAt(ebr, kEbrLogicalEntry);
        if (logical[kEntryType] == 0)
            return 0;
        records->push_back(ReadPartitionRecord(logical, current));

        const BYTE* link = EntryAt(ebr, kEbrLinkEntry);
        // An empty entry 2 ends the chain. One that is neither empty nor of an extended type names
        // no next EBR either, so it ends the chain the same way (1) and the MBR's remaining entries
        // are still read.
        if (!IsExtendedPartitionType(link[kEntryType]))
            return 1;
        const DWORDLONG distance = DWORDLONG{kb::ReadLe32(link + kEntryFirstSector)} * m_dwSectorSize;
        if (distance > ~DWORDLONG{0} - extendedStart)
            return 0;  // beyond any device: cannot be read
        const DWORDLONG next = extendedStart + distance;
        if (next <= current)
            return -1;
        current = next;
    }
}
