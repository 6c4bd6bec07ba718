#pragma once
#include "disk_folder.h"
#include "fve_fixture.h"
#include "scan/cbitlockerpartitionscanner.h"

// Small Windows 7 volumes (a header and its first metadata copy, 4 MiB long) placed on a 64 MiB
// image-file disk, and what a scan reports of each: the read-path scan tests share them.
namespace small_volume_disk {

constexpr DWORDLONG kMiB = 1u << 20;
constexpr DWORDLONG kSector = 512;
constexpr DWORDLONG kDiskBytes = 64 * kMiB;
const fve_fixture::Offsets kCopies = {1024, 0x3000, 0x5000};
constexpr DWORDLONG kVolumeBytes = 4 * kMiB;

struct Found {
    DWORDLONG sector, size;
    bool operator==(const Found& other) const { return sector == other.sector && size == other.size; }
};

// Writes a volume at byte `at` of the folder's disk 0.
inline void PlaceVolume(DiskFolder& folder, DWORDLONG at)
{
    folder.WriteAt(0, at, fve_fixture::Windows7Header(kCopies));
    folder.WriteAt(0, at + kCopies[0], fve_fixture::MetadataBlock({kCopies, kVolumeBytes, 16, 0x7000, 2}));
}

}  // namespace small_volume_disk
