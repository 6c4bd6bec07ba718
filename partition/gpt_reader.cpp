/*
 * Reads a GPT and checks it piece by piece. ParseHeader validates one header sector, and
 * CheckEntryArray validates its array's CRC. ReadTableCopy combines the two for one copy on disk,
 * and ParseEntries turns a checked array into used entries. ReadGpt first requires a protective
 * MBR, then reads both copies and uses the primary if it is whole, otherwise the backup. The
 * editor and the backup-file code reuse ParseHeader and CheckEntryArray on bytes already held in
 * memory.
 */
#include "partition/gpt_reader.h"

#include "base/crc32.h"
#include "partition/gpt_layout.h"
#include "partition/mbr_layout.h"

#include <algorithm>
#include <cstring>

namespace kb::gpt {

namespace {

// The 16 bytes are copied as stored, with no reordering of groups.
Guid GuidAt(const std::uint8_t* p)
{
    Guid guid;
    std::copy_n(p, guid.size(), guid.begin());
    return guid;
}

bool InsideDisk(std::uint64_t lba, std::uint64_t diskSectors) { return lba < diskSectors; }

}  // namespace

std::uint64_t Header::EntryArraySectors() const
{
    // Rounds up to whole sectors. 128 × 128 = 16384 bytes gives 32 sectors; 130 × 128 = 16640
    // gives 33.
    return (EntryArrayBytes() + kSectorBytes - 1) / kSectorBytes;
}

const char* CopyProblemName(CopyProblem problem)
{
    switch (problem) {
    case CopyProblem::None: return "whole";
    case CopyProblem::Unreadable: return "header sector unreadable";
    case CopyProblem::NoSignature: return "no EFI PART signature";
    case CopyProblem::UnsupportedRevision: return "unsupported revision";
    case CopyProblem::BadHeaderSize: return "invalid header size";
    case CopyProblem::HeaderCrcMismatch: return "header CRC mismatch";
    case CopyProblem::WrongLocation: return "header names another sector as its own";
    case CopyProblem::LbaOutsideDisk: return "an LBA lies beyond the disk";
    case CopyProblem::UsableRangeReversed: return "first usable LBA after the last";
    case CopyProblem::BadEntrySize: return "invalid entry size";
    case CopyProblem::ArrayTooLarge: return "entry array larger than 1 MiB";
    case CopyProblem::ArrayUnreadable: return "entry array unreadable";
    case CopyProblem::ArrayCrcMismatch: return "entry array CRC mismatch";
    }
    return "unknown";
}

// The sector must carry the 55 AA signature. Any entry of type 0xEE is enough; its position and
// extent are not examined.
bool IsProtectiveMbr(const std::uint8_t* sector)
{
    if (!mbr::HasBootSignature(sector))
        return false;
    for (int i = 0; i < mbr::kEntryCount; ++i)
        if (mbr::EntryAt(sector, i)[mbr::kEntryType] == kProtectiveMbrType)
            return true;
    return false;
}

CopyProblem ParseHeader(const std::uint8_t* sector, std::uint64_t expectedLba, std::uint64_t diskSectors,
                        Header* header)
{
    // The signature is checked first, so any sector that is not a GPT header is reported as
    // NoSignature.
    if (std::memcmp(sector + kHeaderSignature, kSignature, sizeof kSignature) != 0)
        return CopyProblem::NoSignature;
    Header h;
    h.revision = Le32(sector + kHeaderRevision);
    h.headerSize = Le32(sector + kHeaderSize);
    h.headerCrc = Le32(sector + kHeaderCrc);
    // Only the major half is compared, so a revision such as 0x00010005 is accepted.
    if (h.revision >> 16 != kRevision1 >> 16)
        return CopyProblem::UnsupportedRevision;
    // Capping headerSize at one sector keeps the CRC below within the 512-byte copy.
    if (h.headerSize < kMinHeaderSize || h.headerSize > kSectorBytes)
        return CopyProblem::BadHeaderSize;
    // The CRC covers headerSize bytes with the CRC field itself taken as zero.
    std::uint8_t copy[kSectorBytes];
    // Working on a copy keeps the caller's sector unchanged while the CRC field is zeroed.
    std::memcpy(copy, sector, kSectorBytes);
    PutLe32(copy + kHeaderCrc, 0);
    if (Crc32(copy, h.headerSize) != h.headerCrc)
        return CopyProblem::HeaderCrcMismatch;

    h.myLba = Le64(sector + kHeaderMyLba);
    h.alternateLba = Le64(sector + kHeaderAlternateLba);
    h.firstUsableLba = Le64(sector + kHeaderFirstUsableLba);
    h.lastUsableLba = Le64(sector + kHeaderLastUsableLba);
    h.diskGuid = GuidAt(sector + kHeaderDiskGuid);
    h.entryArrayLba = Le64(sector + kHeaderEntryArrayLba);
    h.entryCount = Le32(sector + kHeaderEntryCount);
    h.entrySize = Le32(sector + kHeaderEntrySize);
    h.entryArrayCrc = Le32(sector + kHeaderEntryArrayCrc);

    // Fields are decoded only after the CRC matches, so a corrupt header is reported as
    // HeaderCrcMismatch before any location problem.
    if (h.myLba != expectedLba)
        return CopyProblem::WrongLocation;
    if (!InsideDisk(h.alternateLba, diskSectors) || !InsideDisk(h.firstUsableLba, diskSectors) ||
        !InsideDisk(h.lastUsableLba, diskSectors) || !InsideDisk(h.entryArrayLba, diskSectors))
        return CopyProblem::LbaOutsideDisk;
    if (h.firstUsableLba > h.lastUsableLba)
        return CopyProblem::UsableRangeReversed;
    if (h.entrySize < kMinEntrySize || h.entrySize % kEntrySizeMultiple != 0)
        return CopyProblem::BadEntrySize;
    // EntryArrayBytes multiplies in 64 bits, so even the largest count and size cannot overflow
    // before this cap.
    if (h.EntryArrayBytes() > kMaxEntryArrayBytes)
        return CopyProblem::ArrayTooLarge;
    // entryArrayLba < diskSectors, so the subtraction cannot wrap.
    if (h.EntryArraySectors() > diskSectors - h.entryArrayLba)
        return CopyProblem::LbaOutsideDisk;
    *header = h;
    // *header is written only on success; on any refusal it keeps its previous contents.
    return CopyProblem::None;
}

CopyProblem CheckEntryArray(const Header& header, const std::uint8_t* array)
{
    const std::uint32_t crc = Crc32(array, static_cast<std::size_t>(header.EntryArrayBytes()));
    return crc == header.entryArrayCrc ? CopyProblem::None : CopyProblem::ArrayCrcMismatch;
}

std::vector<Entry> ParseEntries(const Header& header, const std::uint8_t* array)
{
    std::vector<Entry> entries;
    for (std::uint32_t slot = 0; slot < header.entryCount; ++slot) {
        // The size_t conversion makes the multiplication happen in the wider type.
        const std::uint8_t* p = array + std::size_t{slot} * header.entrySize;
        Entry e;
        e.typeGuid = GuidAt(p + kEntryTypeGuid);
        // Unused slots are skipped, so slot numbers in the result can have gaps.
        if (IsZeroGuid(e.typeGuid))
            continue;
        e.slot = slot;
        e.uniqueGuid = GuidAt(p + kEntryUniqueGuid);
        e.firstLba = Le64(p + kEntryFirstLba);
        e.lastLba = Le64(p + kEntryLastLba);
        e.attributes = Le64(p + kEntryAttributes);
        // The name ends at the first zero unit or after 36 units, whichever comes first.
        for (std::size_t i = 0; i < kEntryNameUnits; ++i) {
            const char16_t unit = static_cast<char16_t>(p[kEntryName + 2 * i] | p[kEntryName + 2 * i + 1] << 8);
            if (unit == 0)
                break;
            e.name.push_back(unit);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

TableCopy ReadTableCopy(platform::SectorSource& source, std::uint64_t expectedLba, std::uint64_t diskSectors)
{
    TableCopy copy;
    std::uint8_t sector[kSectorBytes];
    // Testing expectedLba against the disk size before multiplying rules out a read at a wrapped
    // offset.
    if (expectedLba >= diskSectors || !platform::ReadWhole(source, expectedLba * kSectorBytes, sector, kSectorBytes)) {
        copy.problem = CopyProblem::Unreadable;
        return copy;
    }
    copy.problem = ParseHeader(sector, expectedLba, diskSectors, &copy.header);
    if (copy.problem != CopyProblem::None)
        return copy;
    // ParseHeader has capped this size at 1 MiB, so a hostile header cannot force a huge
    // allocation.
    copy.array.resize(static_cast<std::size_t>(copy.header.EntryArrayBytes()));
    if (!platform::ReadWhole(source, copy.header.entryArrayLba * kSectorBytes, copy.array.data(), copy.array.size())) {
        copy.problem = CopyProblem::ArrayUnreadable;
        return copy;
    }
    copy.problem = CheckEntryArray(copy.header, copy.array.data());
    return copy;
}

ReadResult ReadGpt(platform::SectorSource& source, std::uint64_t diskSectors)
{
    ReadResult result;
    std::uint8_t mbr[kSectorBytes];
    // The zero check must come first, because diskSectors - 1 below would wrap. An early return
    // leaves the source as NotGpt and both problems as None.
    if (diskSectors == 0 || !platform::ReadWhole(source, 0, mbr, kSectorBytes) || !IsProtectiveMbr(mbr))
        return result;

    const TableCopy primary = ReadTableCopy(source, 1, diskSectors);
    // The backup is read even when the primary is whole, so that both problems are always
    // reported.
    const TableCopy backup = ReadTableCopy(source, diskSectors - 1, diskSectors);
    result.primaryProblem = primary.problem;
    result.backupProblem = backup.problem;
    const TableCopy* used = nullptr;
    if (primary.problem == CopyProblem::None) {
        result.source = TableSource::Primary;
        used = &primary;
    } else if (backup.problem == CopyProblem::None) {
        result.source = TableSource::Backup;
        used = &backup;
    } else {
        result.source = TableSource::None;
        return result;
    }
    result.header = used->header;
    result.entries = ParseEntries(used->header, used->array.data());
    return result;
}

}  // namespace kb::gpt
