#pragma once
#include "disk_folder.h"

#include <cstdint>
#include <vector>

// Writes MBR/EBR partition entries and volume first sectors into fixture disks.
struct EntrySpec {
    std::uint8_t type;
    std::uint32_t firstSector;
    std::uint32_t sectorCount;
};

// A table sector (MBR or EBR) with 55 AA and up to four entries.
inline std::vector<std::uint8_t> TableSector(const std::vector<EntrySpec>& entries)
{
    auto sector = SignedSector();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t e = 0x1BE + 16 * i;
        sector[e + 4] = entries[i].type;
        PutLe32(sector, e + 8, entries[i].firstSector);
        PutLe32(sector, e + 12, entries[i].sectorCount);
    }
    return sector;
}

// The bytes that make a first sector a BitLocker header of the Windows 7+ form (EB 58 90 "-FVE-FS-").
inline std::vector<std::uint8_t> FveHeaderSector()
{
    auto sector = SignedSector();
    const char oem[] = "-FVE-FS-";
    sector[0] = 0xEB;
    sector[1] = 0x58;
    sector[2] = 0x90;
    for (int i = 0; i < 8; ++i)
        sector[3 + i] = static_cast<std::uint8_t>(oem[i]);
    return sector;
}
