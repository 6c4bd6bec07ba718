#pragma once
#include "base/kb_types.h"

#include <QString>

// Texts of a results-table row.

// "NTFS" for low nibble 7, "FAT" for 0xB and for the FAT family's codes 1, 4, 6, 0xC, 0xE (also
// hidden, 0x1_, or marked, 0xF_), "RAW" otherwise; "NTFS" and "FAT" get "(Bitlocker)" when
// the high nibble is the BitLocker mark 0xF.
QString PartitionTypeText(BYTE type);

// Size in whole B, KB, MB or GB (1024-based, truncated, no space before the unit).
QString FormatPartitionSize(DWORDLONG bytes);
