#pragma once
#include "base/kb_types.h"

#include <array>
#include <cstdint>

// Building the MBR that restores a found volume into a partition entry, as a pure function of the
// sector 0 read from the disk. Everything is checked before a byte is changed, so a refusal leaves
// nothing to write.
namespace kb::mbr {

enum class RestoreRefusal {
    None,
    ProtectiveMbr,        // a GPT disk: its partitions go into the GPT, never into the MBR
    VolumeAtSectorZero,   // sector 0 is a volume's boot sector, not a partition table: an entry would destroy it
    StartBeyondEntry,     // the start sector does not fit the entry's 32 bits
    EndBeyondEntry,       // start + size passes 2^32 sectors
    NotBitLockerAnyMore,  // a BitLocker row whose first sector no longer holds a BitLocker header
};

struct RestorePlan {
    RestoreRefusal refusal = RestoreRefusal::None;
    std::array<BYTE, kSectorSize> sector{};  // the new sector 0
    BYTE partitionType = 0;                   // the type byte written
    std::uint32_t sectorCount = 0;            // the size written
    int entry = -1;                           // 0-based entry written
    bool entryInUse = false;                  // no entry was free: entry 4 held a partition, which is replaced
    int overlappedEntry = -1;                 // 0-based MBR entry the new partition overlaps, or -1
    bool signatureAdded = false;              // sector 0 had no 55 AA and gets one
};

// The partition type Windows gives a volume, from the volume's first sector and the row's code:
// 0x07 for the "-FVE-FS-" forms (BitLocker encrypts an NTFS or exFAT partition in place and keeps
// its type), 0x0C for the To Go form (a FAT32 discovery volume), and a row without the BitLocker
// mark keeps its own code, which is the type its table entry had. 0 when a row marked BitLocker
// no longer starts with a BitLocker header.
BYTE PartitionTypeForRow(const BYTE* firstSector, BYTE rowCode);

// Sector count written for a volume: its size rounded up to whole sectors, or the fixed 10000000
// when the size is unknown (0).
std::uint64_t RestoredSectorCount(DWORDLONG sizeBytes);

// A new entry of sector0 for the volume at startSector: entry 4 when it is empty, else the first
// empty entry, so that no partition is dropped while an entry is free; only when all four hold a
// partition is entry 4 replaced (the caller warns, and the backup keeps it). A sector without
// 55 AA gets it, and then also newDiskSignature at byte 440 when the signature there is zero
// (newDiskSignature must not be 0).
RestorePlan BuildRestoredMbr(const BYTE* sector0, DWORDLONG startSector, BYTE partitionType, DWORDLONG sizeBytes,
                             std::uint32_t newDiskSignature);

// A random non-zero disk signature.
std::uint32_t RandomDiskSignature();

}  // namespace kb::mbr
