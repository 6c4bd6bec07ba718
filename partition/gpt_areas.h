#pragma once
#include "platform/sector_source.h"

#include <cstdint>
#include <vector>

// The two table areas of a GPT disk as raw bytes: what a GPT restore rewrites, what its backup
// file holds and what the write checks the disk against before it writes.
namespace kb::gpt {

struct Areas {
    std::uint64_t diskSectors = 0;
    std::vector<std::uint8_t> primary;  // LBA 0 .. kPrimaryAreaSectors - 1
    std::vector<std::uint8_t> backup;   // the last kBackupAreaSectors sectors

    std::uint64_t BackupAreaLba() const;
};

// Whether a disk is large enough to hold both areas apart.
bool DiskHoldsAreas(std::uint64_t diskSectors);

// Reads both areas of a disk of diskSectors sectors; false when it is too small or a read fails.
bool ReadAreas(platform::SectorSource& source, std::uint64_t diskSectors, Areas* areas);

// A GPT backup file: the primary area followed by the backup area, nothing else.
std::vector<std::uint8_t> BackupFileBytes(const Areas& areas);

enum class BackupFileProblem {
    None,
    WrongSize,       // not exactly the two areas' length
    NotForThisDisk,  // neither header in it is a whole header placed for a disk of this size
};

// Takes a backup file apart for a disk of diskSectors sectors. The file is accepted when its size
// is right and at least one of its headers is whole and names this disk's last sector, so that a
// file taken from a disk of another size is never written here.
BackupFileProblem AreasFromBackupFile(const std::vector<std::uint8_t>& file, std::uint64_t diskSectors, Areas* areas);

}  // namespace kb::gpt
