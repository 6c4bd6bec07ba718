/*
 * Reads a loop device's backing_file, offset and sizelimit from sysfs. An empty backing file name
 * gives false, and *backing is written only when all three were read.
 */
#include "loop_device.h"

#include "sysfs.h"

namespace kb::platform {

bool ReadLoopBacking(std::uint64_t device, LoopBacking* backing, const std::string& sysfsRoot)
{
    const std::string loop = SysfsDeviceFolder(device, sysfsRoot) + "/loop";
    LoopBacking found;
    found.file = ReadSysfsText(loop + "/backing_file");
    if (found.file.empty() || !ReadSysfsNumber(loop + "/offset", &found.offset) ||
        !ReadSysfsNumber(loop + "/sizelimit", &found.sizeLimit))
        return false;
    *backing = found;
    return true;
}

}  // namespace kb::platform
