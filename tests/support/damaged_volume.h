#pragma once
#include "disk_folder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A real volume copied into a fixture disk and damaged there as a lost volume is found: its
// first sectors overwritten by a quick format, and some of its metadata copies gone.
struct VolumeDamage {
    bool zeroFirstMiB = false;      // else sectors 0-15 become a fresh NTFS boot sector and zeros
    std::vector<int> zeroedCopies;  // metadata copies (0-2) whose 64 KiB are zeroed
};

// Copies volumeImage into disk n at startSector and damages it. Returns the volume offsets of its
// three metadata copies, read from its header before the damage (all zero when it has none).
std::array<std::uint64_t, 3> PlaceDamagedVolume(DiskFolder& folder, unsigned n, std::uint64_t startSector,
                                                const std::string& volumeImage, const VolumeDamage& damage);
