/*
 * Builds sysfs paths for block devices from their device numbers and parses the one-line
 * attributes found there, as text, as decimal numbers or as major:minor pairs.
 */
#include "sysfs.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/sysmacros.h>

namespace kb::platform {

std::string SysfsDeviceFolder(std::uint64_t device, const std::string& sysfsRoot)
{
    // For example, device 8:1 under "/sys" gives "/sys/dev/block/8:1".
    return sysfsRoot + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string ReadSysfsText(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (in)
        std::getline(in, line);
    return line;
}

bool ReadSysfsNumber(const std::string& path, std::uint64_t* value)
{
    const std::string text = ReadSysfsText(path);
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // end equal to the start means no digits were found; text after the number is accepted.
    if (errno != 0 || end == text.c_str())
        return false;
    *value = v;
    return true;
}

bool ReadSysfsDeviceNumber(const std::string& path, std::uint64_t* device)
{
    std::istringstream in(ReadSysfsText(path));
    unsigned majorNumber = 0, minorNumber = 0;
    char colon = 0;
    if (!(in >> majorNumber >> colon >> minorNumber) || colon != ':')
        return false;
    *device = makedev(majorNumber, minorNumber);
    return true;
}

}  // namespace kb::platform
