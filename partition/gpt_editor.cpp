/*
 * Adds one basic data partition to a GPT by editing both raw table areas in memory. LocateCopy
 * finds and checks each copy's header and array inside its area. The main function refuses unless
 * both copies agree, then tests range, overlap and GUID clashes and picks the first free slot.
 * UpdateCopy then writes the same entry into both copies and renews their CRCs. The input areas
 * are never modified; the edited areas are returned in the result.
 */
#include "partition/gpt_editor.h"

#include "base/crc32.h"
#include "partition/gpt_layout.h"
#include "partition/gpt_reader.h"
#include "partition/mbr_layout.h"

#include <algorithm>
#include <cstring>

namespace kb::gpt {

// NUL-terminated; WriteEntry stores it as little-endian UTF-16. Its 20 units fit within the 36
// that an entry's name can hold.
const char16_t kBasicDataName[] = u"Basic data partition";

namespace {

// One copy of the table inside its area: where its header and array sit in the area's bytes.
struct CopyInArea {
    Header header;
    std::size_t headerOffset = 0;
    std::size_t arrayOffset = 0;
};

// Parses the header at headerLba and checks that its array lies inside the area that starts at
// areaLba and holds areaBytes bytes, beside the header and not over it.
EditRefusal LocateCopy(const std::vector<std::uint8_t>& area, std::uint64_t areaLba, std::uint64_t headerLba,
                       std::uint64_t diskSectors, EditRefusal damaged, CopyInArea* copy)
{
    // For the primary copy (headerLba 1, areaLba 0) this is 512. For the backup (headerLba
    // diskSectors-1, areaLba diskSectors-33) it is 32 × 512 = 16384, the area's last sector.
    copy->headerOffset = static_cast<std::size_t>((headerLba - areaLba) * kSectorBytes);
    if (ParseHeader(area.data() + copy->headerOffset, headerLba, diskSectors, &copy->header) != CopyProblem::None)
        return damaged;
    const Header& h = copy->header;
    const std::uint64_t areaSectors = area.size() / kSectorBytes;
    const std::uint64_t arrayEnd = h.entryArrayLba + h.EntryArraySectors();
    // The usual primary array at LBA 2 of 32 sectors ends at 34, which is exactly the area's end.
    const bool inArea = h.entryArrayLba >= areaLba && arrayEnd <= areaLba + areaSectors;
    // The array must end at or before the header's sector or start after it. A backup array in the
    // 32 sectors before the last one satisfies arrayEnd <= headerLba.
    const bool clearOfHeader = arrayEnd <= headerLba || h.entryArrayLba > headerLba;
    // Sector 0 is the protective MBR, never part of an array.
    if (!inArea || !clearOfHeader || h.entryArrayLba == 0)
        return EditRefusal::LayoutUnsupported;
    copy->arrayOffset = static_cast<std::size_t>((h.entryArrayLba - areaLba) * kSectorBytes);
    // ParseHeader has already capped the array at 1 MiB, and inArea keeps these bytes inside the
    // area vector.
    if (CheckEntryArray(h, area.data() + copy->arrayOffset) != CopyProblem::None)
        return damaged;
    return EditRefusal::None;
}

void WriteEntry(std::uint8_t* entry, std::uint32_t entrySize, const Guid& uniqueGuid, std::uint64_t firstLba,
                std::uint64_t lastLba)
{
    // Zeroing the whole entry first leaves attributes at 0 and the rest of the name field empty.
    std::memset(entry, 0, entrySize);
    std::copy(kBasicDataType.begin(), kBasicDataType.end(), entry + kEntryTypeGuid);
    std::copy(uniqueGuid.begin(), uniqueGuid.end(), entry + kEntryUniqueGuid);
    PutLe64(entry + kEntryFirstLba, firstLba);
    PutLe64(entry + kEntryLastLba, lastLba);
    for (std::size_t i = 0; kBasicDataName[i] != 0; ++i) {
        entry[kEntryName + 2 * i] = static_cast<std::uint8_t>(kBasicDataName[i]);
        entry[kEntryName + 2 * i + 1] = static_cast<std::uint8_t>(kBasicDataName[i] >> 8);
    }
}

// Puts the entry in the array of one copy and renews its array CRC and then its header CRC.
void UpdateCopy(std::vector<std::uint8_t>& area, const CopyInArea& copy, std::uint32_t slot, const Guid& uniqueGuid,
                std::uint64_t firstLba, std::uint64_t lastLba)
{
    const Header& h = copy.header;
    std::uint8_t* array = area.data() + copy.arrayOffset;
    // The size_t conversion keeps slot × entrySize from being computed in 32 bits.
    WriteEntry(array + std::size_t{slot} * h.entrySize, h.entrySize, uniqueGuid, firstLba, lastLba);
    std::uint8_t* header = area.data() + copy.headerOffset;
    // The array CRC is renewed before the header CRC because field 88 lies inside the headerSize
    // bytes (at least 92) that the header CRC covers.
    PutLe32(header + kHeaderEntryArrayCrc,
              Crc32(array, static_cast<std::size_t>(h.EntryArrayBytes())));
    // The header CRC is defined with its own field zeroed, so the field is cleared before the CRC
    // is computed.
    PutLe32(header + kHeaderCrc, 0);
    PutLe32(header + kHeaderCrc, Crc32(header, h.headerSize));
}

}  // namespace

EditResult AddBasicDataPartition(const Areas& areas, std::uint64_t firstLba, std::uint64_t sectorCount,
                                 const Guid& uniqueGuid)
{
    EditResult result;
    const std::uint64_t diskSectors = areas.diskSectors;
    // Without these sizes the offsets that LocateCopy computes could point outside the area
    // vectors.
    if (!DiskHoldsAreas(diskSectors) || areas.primary.size() != kPrimaryAreaSectors * kSectorBytes ||
        areas.backup.size() != kBackupAreaSectors * kSectorBytes) {
        result.refusal = EditRefusal::LayoutUnsupported;
        return result;
    }
    CopyInArea primary;
    CopyInArea backup;
    // The backup is located only when the primary passes, so the first refusal found is the one
    // reported.
    result.refusal = LocateCopy(areas.primary, 0, 1, diskSectors, EditRefusal::PrimaryDamaged, &primary);
    if (result.refusal == EditRefusal::None)
        result.refusal = LocateCopy(areas.backup, areas.BackupAreaLba(), diskSectors - 1, diskSectors,
                                    EditRefusal::BackupDamaged, &backup);
    if (result.refusal != EditRefusal::None)
        return result;

    const Header& h = primary.header;
    const std::size_t arrayBytes = static_cast<std::size_t>(h.EntryArrayBytes());
    // Once both arrays are byte-identical, the entries parsed from the primary describe the backup
    // as well.
    if (backup.header.entryCount != h.entryCount || backup.header.entrySize != h.entrySize ||
        backup.header.firstUsableLba != h.firstUsableLba || backup.header.lastUsableLba != h.lastUsableLba ||
        std::memcmp(areas.primary.data() + primary.arrayOffset, areas.backup.data() + backup.arrayOffset,
                    arrayBytes) != 0) {
        result.refusal = EditRefusal::CopiesDiffer;
        return result;
    }

    if (sectorCount == 0) {
        result.refusal = EditRefusal::SizeUnknown;
        return result;
    }
    // The range is tested as sectorCount-1 > lastUsable-firstLba so that firstLba+sectorCount
    // cannot overflow. For example, with lastUsable 10000 and firstLba 9500, a count of 600 is
    // refused (599 > 500), while 501 gives lastLba 10000.
    if (firstLba < h.firstUsableLba || firstLba > h.lastUsableLba ||
        sectorCount - 1 > h.lastUsableLba - firstLba) {
        result.refusal = EditRefusal::OutsideUsable;
        return result;
    }
    const std::uint64_t lastLba = firstLba + (sectorCount - 1);

    const std::vector<Entry> entries = ParseEntries(h, areas.primary.data() + primary.arrayOffset);
    for (const Entry& e : entries) {
        // An entry with its LBAs reversed still claims the sectors between them.
        const std::uint64_t low = std::min(e.firstLba, e.lastLba);
        const std::uint64_t high = std::max(e.firstLba, e.lastLba);
        // This is an overlap test on closed intervals, since both ends are inclusive LBAs.
        if (low <= lastLba && firstLba <= high) {
            result.refusal = EditRefusal::Overlap;
            result.overlappedSlot = e.slot;
            return result;
        }
        // This is checked after the overlap test, so an entry that both overlaps and reuses the
        // GUID is reported as Overlap.
        if (e.uniqueGuid == uniqueGuid) {
            result.refusal = EditRefusal::GuidInUse;
            return result;
        }
    }

    // Entries arrive in ascending slot order, so the walk stops at the first gap. With used slots
    // 0, 1 and 3 it returns slot 2.
    std::uint32_t slot = 0;
    auto used = entries.begin();
    while (used != entries.end() && used->slot == slot) {
        ++slot;
        ++used;
    }
    // When every slot is used, the walk ends with slot equal to entryCount.
    if (slot >= h.entryCount) {
        result.refusal = EditRefusal::NoFreeSlot;
        return result;
    }

    // The offsets found by LocateCopy stay valid in this copy, because it has the same sizes as
    // the input.
    result.areas = areas;
    UpdateCopy(result.areas.primary, primary, slot, uniqueGuid, firstLba, lastLba);
    UpdateCopy(result.areas.backup, backup, slot, uniqueGuid, firstLba, lastLba);
    result.slot = slot;
    return result;
}

}  // namespace kb::gpt
