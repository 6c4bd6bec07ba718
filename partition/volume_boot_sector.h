#pragma once
#include "base/kb_types.h"

// Telling a volume's boot sector from a partition table. A disk formatted as a whole without a
// partition table, a partition or an image of one volume starts with the volume's boot sector,
// whose bytes 0x1BE..0x1FD are boot code or file-system fields: read as partition entries they
// are made-up partitions, and written as one they destroy the volume's first sector.
namespace kb::mbr {

// The code of the file system a boot sector names: NTFS and exFAT as NTFS (0x07), FAT12/16/32 as
// FAT (0x0B), 0 for anything else (no 55 AA, or no file system it knows).
BYTE FileSystemCode(const BYTE* sector);

// Whether a sector is a volume's boot sector: a BitLocker volume header of any form, or an NTFS,
// exFAT or FAT boot sector.
bool IsVolumeBootSector(const BYTE* sector);

}  // namespace kb::mbr
