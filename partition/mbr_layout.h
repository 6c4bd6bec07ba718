#pragma once
#include "base/kb_types.h"
#include "base/little_endian.h"

#include <cstddef>
#include <cstdint>

// Layout of a master boot record and of an extended boot record: one 512-byte sector holding
// boot code, four 16-byte partition entries from 0x1BE and the boot signature 55 AA at 0x1FE.
// Every reader and writer of partition tables takes its offsets from here.
namespace kb::mbr {

constexpr std::size_t kSectorBytes = 512;

constexpr std::size_t kFirstEntryOffset = 0x1BE;  // entry i (0-based) at 0x1BE + 16 * i
constexpr std::size_t kEntryBytes = 16;
constexpr int kEntryCount = 4;

constexpr std::size_t kSignatureOffset = 0x1FE;
constexpr BYTE kSignatureFirst = 0x55;
constexpr BYTE kSignatureSecond = 0xAA;

// Fields of a partition entry, as offsets within the entry.
constexpr std::size_t kEntryBootIndicator = 0;  // 0x00 not active, 0x80 active
constexpr std::size_t kEntryFirstChs = 1;       // head; sector in bits 0..5 with cylinder bits 8..9 in 6..7; cylinder bits 0..7
constexpr std::size_t kEntryType = 4;           // 0 = empty entry
constexpr std::size_t kEntryLastChs = 5;        // same encoding as the first CHS
constexpr std::size_t kEntryFirstSector = 8;    // u32 LBA: absolute in the MBR, relative in an EBR
constexpr std::size_t kEntrySectorCount = 12;   // u32
constexpr std::size_t kChsBytes = 3;

// An EBR uses two entries: the logical partition (LBA relative to the EBR's own sector) and the link
// to the next EBR (LBA relative to the first sector of the extended partition named in the MBR).
constexpr int kEbrLogicalEntry = 0;
constexpr int kEbrLinkEntry = 1;

inline const BYTE* EntryAt(const BYTE* sector, int index) { return sector + kFirstEntryOffset + kEntryBytes * index; }

inline bool HasBootSignature(const BYTE* sector)
{
    return sector[kSignatureOffset] == kSignatureFirst && sector[kSignatureOffset + 1] == kSignatureSecond;
}

}  // namespace kb::mbr
