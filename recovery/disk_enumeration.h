#pragma once
#include "base/kb_types.h"

#include <string>
#include <vector>

namespace kb::recovery {

// One disk of the disk namespace, numbered from 0.
struct DiskEntry {
    unsigned number = 0;
    std::string path;         // \\.\PHYSICALDRIVE<number>
    std::string description;  // as GetDiskDescription gives it (UTF-8)
    DWORDLONG sectors = 0;    // size in 512-byte sectors; 0 when the list does not measure
};

// Where a disk list ends. Disk numbers always form an unbroken run from 0, so entry i is disk i.
enum class DiskListRule {
    // The recovery page's list: ends at the first disk that cannot be opened, measured or described.
    OpenMeasureDescribe,
    // The decryption form's list: ends at the first disk that cannot be described; no size.
    DescribeOnly,
};

std::vector<DiskEntry> EnumerateDisks(DiskListRule rule);

// True when one of disks 0 .. count - 1 refuses to be opened for reading (access denied): the
// process may list the disks but needs administrator rights to read them.
bool ReadingDisksNeedsRights(unsigned count);

// The size in 512-byte sectors of a disk, device or image file, from its geometry as the disk
// list computes it; false, with the platform's last error set, when it cannot be opened or measured.
bool MeasureDiskSectors(const std::string& path, DWORDLONG* sectors);

}  // namespace kb::recovery
