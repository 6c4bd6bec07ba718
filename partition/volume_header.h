#pragma once
#include "disk/kb_types.h"

// Recognition of BitLocker volume headers (the first sector of a volume) and the type codes that
// mark a found volume. All functions are pure: they read only the bytes named below from a
// 512-byte sector the caller has read, and neither allocate nor copy.

// High nibble of a type code that marks a BitLocker volume; the low nibble follows the MBR type.
constexpr BYTE BITLOCKER_TYPE_MARK = 0xF0;
// EB 52 90 "-FVE-FS-" (Vista) and EB 58 90 "MSWIN4.1" (To Go) headers.
constexpr BYTE BITLOCKER_TYPE_FAT = 0xFB;
// EB 58 90 "-FVE-FS-" headers (Windows 7 and later).
constexpr BYTE BITLOCKER_TYPE_NTFS = 0xF7;

// Each test compares byte 0, 1, 2 (the jump), 510, 511 (55 AA), then the OEM identifier at 3..10,
// exactly and case-sensitively, and stops at the first mismatch. At most one passes for a sector.
bool IsFveHeader52(const BYTE* sector);    // EB 52 90 "-FVE-FS-"
bool IsFveHeader58(const BYTE* sector);    // EB 58 90 "-FVE-FS-"
bool IsMswin41Header(const BYTE* sector);  // EB 58 90 "MSWIN4.1"

// Total sectors of the NTFS layout (u64 at 40): the size of an EB 52 90 volume.
DWORDLONG GetTotalSectors64(const BYTE* sector);
// Total sectors of the FAT layout (u32 at 32), zero-extended: the size of a "MSWIN4.1" volume.
DWORDLONG GetTotalSectors32(const BYTE* sector);

// Byte offset, from the volume's first byte, of the first FVE metadata block of an
// EB 58 90 "-FVE-FS-" header (u64 at 176 = 0xB0).
DWORDLONG GetFveMetadataOffset(const BYTE* header);
// Whether a metadata block starts with its signature "-FVE-FS-".
bool IsFveMetadataBlock(const BYTE* block);
// Volume size in bytes recorded in a metadata block (u64 at 16).
DWORDLONG GetFveMetadataVolumeSize(const BYTE* block);
