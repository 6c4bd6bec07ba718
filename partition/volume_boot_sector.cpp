/*
 * Tells a volume boot sector from a partition table by its 55 AA and by known file-system
 * identifiers.
 */
#include "partition/volume_boot_sector.h"

#include "fveformat/volume_header.h"
#include "partition/mbr_layout.h"

#include <cstring>

namespace kb::mbr {

namespace {

constexpr BYTE kNtfsCode = 0x07;
constexpr BYTE kFatCode = 0x0B;

// The OEM identifier is the 8 bytes after the 3-byte jump.
bool OemIs(const BYTE* sector, const char* oem) { return std::memcmp(sector + 3, oem, 8) == 0; }
bool FatTypeIs(const BYTE* sector, std::size_t at, const char* name) { return std::memcmp(sector + at, name, 8) == 0; }

}  // namespace

BYTE FileSystemCode(const BYTE* sector)
{
    if (!HasBootSignature(sector))
        return 0;
    if (OemIs(sector, "NTFS    ") || OemIs(sector, "EXFAT   "))
        return kNtfsCode;
    // FAT12 and FAT16 keep their type string at 0x36, while FAT32 keeps it at 0x52, after its
    // larger BPB.
    if (FatTypeIs(sector, 0x36, "FAT12   ") || FatTypeIs(sector, 0x36, "FAT16   ") || FatTypeIs(sector, 0x52, "FAT32   "))
        return kFatCode;
    return 0;
}

bool IsVolumeBootSector(const BYTE* sector)
{
    // A BitLocker header is checked first, since an encrypted volume's OEM field names none of the
    // file systems above.
    return bitlocker::ParseVolumeHeader(sector).has_value() || FileSystemCode(sector) != 0;
}

}  // namespace kb::mbr
