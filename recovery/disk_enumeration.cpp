/*
 * Lists the physical disks by number, measures a disk's size from its geometry and checks whether
 * reading the disks needs more rights. Each does this through platform open, query and close
 * calls, closing every handle it opened before returning.
 */
#include "recovery/disk_enumeration.h"

#include "disk/disk_description.h"
#include "platform/disk_namespace.h"
#include "platform/disk_queries.h"
#include "platform/last_error.h"
#include "platform/native_file.h"

#include <climits>

namespace kb::recovery {

using namespace kb::platform;

bool MeasureDiskSectors(const std::string& path, DWORDLONG* sectors)
{
    const NativeHandle handle = OpenFile(path.c_str(), Access::QueryOnly, Disposition::OpenExisting);
    if (handle == kInvalidHandle)
        return false;
    DiskGeometry geometry;
    const bool measured = QueryDiskGeometry(handle, &geometry);
    CloseFile(handle);
    if (!measured)
        return false;
    // The two 32-bit fields multiply in 32 bits first, as the geometry query defines the size.
    *sectors = geometry.cylinders * static_cast<std::uint32_t>(geometry.tracksPerCylinder * geometry.sectorsPerTrack);
    return true;
}

bool ReadingDisksNeedsRights(unsigned count)
{
    for (unsigned n = 0; n < count; ++n) {
        // Any other open failure, such as a missing disk, is passed over. Only access denied
        // answers true, and the first one ends the loop.
        const NativeHandle handle = OpenFile(PhysicalDrivePath(n).c_str(), Access::Read, Disposition::OpenExisting);
        if (handle != kInvalidHandle)
            CloseFile(handle);
        else if (LastError() == kErrorAccessDenied)
            return true;
    }
    return false;
}

std::vector<DiskEntry> EnumerateDisks(DiskListRule rule)
{
    std::vector<DiskEntry> disks;
    // The loop ends at the first disk that fails, so numbers stay an unbroken run from 0. The
    // INT_MAX bound keeps n within the int that the description lookup takes.
    for (unsigned n = 0; n < static_cast<unsigned>(INT_MAX); ++n) {
        DiskEntry disk;
        disk.number = n;
        disk.path = kb::platform::PhysicalDrivePath(n);
        // Under DescribeOnly the disk is never opened here, and sectors stay 0.
        if (rule == DiskListRule::OpenMeasureDescribe && !MeasureDiskSectors(disk.path, &disk.sectors))
            break;
        char text[kDiskDescriptionBufferSize] = {};
        if (!GetDiskDescription(static_cast<int>(n), text))
            break;
        disk.description = text;
        disks.push_back(std::move(disk));
    }
    return disks;
}

}  // namespace kb::recovery
