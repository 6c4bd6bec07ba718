#pragma once
#include <cstddef>
#include <cstdint>

// Layout of a GUID partition table in 512-byte logical sectors: the protective MBR at LBA 0, the
// primary header at LBA 1 followed by its entry array, and the backup array followed by the backup
// header in the disk's last sector. Every reader and writer of GPT structures takes its offsets here.
namespace kb::gpt {

constexpr std::size_t kSectorBytes = 512;

// The MBR partition type that marks a disk as GPT.
constexpr std::uint8_t kProtectiveMbrType = 0xEE;

// Header fields, as offsets within the header sector (little-endian).
constexpr char kSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
constexpr std::size_t kHeaderSignature = 0;
constexpr std::size_t kHeaderRevision = 8;         // u32, 0x00010000 for revision 1.0
constexpr std::size_t kHeaderSize = 12;            // u32, bytes covered by the header CRC
constexpr std::size_t kHeaderCrc = 16;             // u32, computed with this field zeroed
constexpr std::size_t kHeaderReserved = 20;        // u32, zero
constexpr std::size_t kHeaderMyLba = 24;           // u64, the sector holding this header
constexpr std::size_t kHeaderAlternateLba = 32;    // u64, the sector holding the other header
constexpr std::size_t kHeaderFirstUsableLba = 40;  // u64
constexpr std::size_t kHeaderLastUsableLba = 48;   // u64
constexpr std::size_t kHeaderDiskGuid = 56;        // 16 bytes
constexpr std::size_t kHeaderEntryArrayLba = 72;   // u64
constexpr std::size_t kHeaderEntryCount = 80;      // u32
constexpr std::size_t kHeaderEntrySize = 84;       // u32
constexpr std::size_t kHeaderEntryArrayCrc = 88;   // u32, over entry count x entry size bytes

constexpr std::uint32_t kRevision1 = 0x00010000;
constexpr std::uint32_t kMinHeaderSize = 92;

// Entry fields, as offsets within an entry.
constexpr std::size_t kEntryTypeGuid = 0;     // 16 bytes; all zero = unused entry
constexpr std::size_t kEntryUniqueGuid = 16;  // 16 bytes
constexpr std::size_t kEntryFirstLba = 32;    // u64
constexpr std::size_t kEntryLastLba = 40;     // u64, inclusive
constexpr std::size_t kEntryAttributes = 48;  // u64
constexpr std::size_t kEntryName = 56;        // UTF-16LE, up to the end of a 128-byte entry
constexpr std::size_t kEntryNameUnits = 36;

constexpr std::uint32_t kMinEntrySize = 128;
constexpr std::uint32_t kEntrySizeMultiple = 8;
// Larger arrays than this are refused as hostile: real tables hold 128 entries of 128 bytes.
constexpr std::uint64_t kMaxEntryArrayBytes = 1 << 20;

// The two table areas a GPT write touches and a GPT backup file holds: LBA 0 to 33 (protective MBR,
// primary header, a 128 x 128-byte array) and the last 33 sectors (backup array, backup header).
constexpr std::uint64_t kPrimaryAreaSectors = 34;
constexpr std::uint64_t kBackupAreaSectors = 33;

}  // namespace kb::gpt
