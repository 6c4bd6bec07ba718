#pragma once
#include "partition/gpt_guid.h"
#include "platform/sector_source.h"

#include <cstdint>
#include <string>
#include <vector>

// Reading and checking a GUID partition table. Nothing read from the disk is trusted: every
// header field that sizes or places something is checked before it is used, and both CRC-32s
// must match.
namespace kb::gpt {

struct Header {
    std::uint32_t revision = 0;
    std::uint32_t headerSize = 0;
    std::uint32_t headerCrc = 0;
    std::uint64_t myLba = 0;
    std::uint64_t alternateLba = 0;
    std::uint64_t firstUsableLba = 0;
    std::uint64_t lastUsableLba = 0;
    Guid diskGuid{};
    std::uint64_t entryArrayLba = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t entryArrayCrc = 0;

    std::uint64_t EntryArrayBytes() const { return std::uint64_t{entryCount} * entrySize; }
    std::uint64_t EntryArraySectors() const;
};

// A used slot of the entry array (its type GUID is not all zero).
struct Entry {
    std::uint32_t slot = 0;  // 0-based index in the array
    Guid typeGuid{};
    Guid uniqueGuid{};
    std::uint64_t firstLba = 0;
    std::uint64_t lastLba = 0;  // inclusive
    std::uint64_t attributes = 0;
    std::u16string name;
};

// Why one copy of the table (header and array) was not used.
enum class CopyProblem {
    None,
    Unreadable,            // the header sector could not be read
    NoSignature,           // not "EFI PART"
    UnsupportedRevision,   // major revision other than 1
    BadHeaderSize,         // below 92 or above one sector
    HeaderCrcMismatch,
    WrongLocation,         // its own LBA is not the sector it was read from
    LbaOutsideDisk,        // alternate, usable range or array beyond the disk's last sector
    UsableRangeReversed,   // first usable LBA after the last
    BadEntrySize,          // below 128 or not a multiple of 8
    ArrayTooLarge,         // entry count x entry size above 1 MiB
    ArrayUnreadable,
    ArrayCrcMismatch,
};

// Short English name of a problem, for logs and the command line.
const char* CopyProblemName(CopyProblem problem);

// Whether an MBR sector (55 AA included) has an entry of the protective type 0xEE.
bool IsProtectiveMbr(const std::uint8_t* sector);

// Decodes and checks the header in one 512-byte sector read from LBA expectedLba of a disk of
// diskSectors sectors; the entry array is checked separately.
CopyProblem ParseHeader(const std::uint8_t* sector, std::uint64_t expectedLba, std::uint64_t diskSectors,
                        Header* header);

// Checks the entry array's CRC; array holds at least header.EntryArrayBytes() bytes.
CopyProblem CheckEntryArray(const Header& header, const std::uint8_t* array);

// The used entries of a checked array, in slot order.
std::vector<Entry> ParseEntries(const Header& header, const std::uint8_t* array);

// One copy read and checked from the disk: header at expectedLba and its array.
struct TableCopy {
    CopyProblem problem = CopyProblem::Unreadable;
    Header header;
    std::vector<std::uint8_t> array;
};
TableCopy ReadTableCopy(platform::SectorSource& source, std::uint64_t expectedLba, std::uint64_t diskSectors);

enum class TableSource {
    NotGpt,   // sector 0 is not a protective MBR
    Primary,  // the header at LBA 1 and its array
    Backup,   // the primary copy is damaged; the header in the last sector and its array were used
    None,     // both copies are damaged
};

struct ReadResult {
    TableSource source = TableSource::NotGpt;
    CopyProblem primaryProblem = CopyProblem::None;
    CopyProblem backupProblem = CopyProblem::None;
    Header header;                // of the copy used
    std::vector<Entry> entries;  // of the copy used
};

// Reads the table of a disk of diskSectors 512-byte sectors. Both copies are always checked, so
// the result says whether each is whole; the primary is used when whole, otherwise the backup.
ReadResult ReadGpt(platform::SectorSource& source, std::uint64_t diskSectors);

}  // namespace kb::gpt
