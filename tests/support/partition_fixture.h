#pragma once
#include "disk_folder.h"
#include "fve_fixture.h"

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

// The start of a BitLocker volume of the Windows 7+ form that recognition accepts: its header at
// byte offset at and one metadata copy 2 sectors further in.
inline void WriteFveVolumeStart(DiskFolder& folder, unsigned disk, std::uint64_t at)
{
    const fve_fixture::Offsets copies = {1024, 0x3000, 0x5000};
    folder.WriteAt(disk, at, fve_fixture::Windows7Header(copies));
    folder.WriteAt(disk, at + copies[0], fve_fixture::MetadataBlock({copies, 0x8000}));
}
