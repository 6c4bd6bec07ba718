#pragma once
#include <cstdint>
#include <string>

namespace kb::platform {

// The sysfs folder of block device `device`: <sysfsRoot>/dev/block/<major>:<minor>.
std::string SysfsDeviceFolder(std::uint64_t device, const std::string& sysfsRoot = "/sys");

// First line of a sysfs attribute without its newline; empty when it cannot be read.
// Blanks the device reports are kept.
std::string ReadSysfsText(const std::string& path);

// An attribute holding one decimal number; false when missing, empty, not a number or too big.
bool ReadSysfsNumber(const std::string& path, std::uint64_t* value);

// An attribute holding a device number as <major>:<minor> (a block device's "dev").
bool ReadSysfsDeviceNumber(const std::string& path, std::uint64_t* device);

}  // namespace kb::platform
