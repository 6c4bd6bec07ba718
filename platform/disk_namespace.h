#pragma once
#include <string>
#include <vector>

namespace kb::platform {

// The environment variable that names a folder of disk images standing in for the machine's disks.
constexpr const char* kDiskFolderVariable = "KESTRIN_DISKS";

// \\.\PHYSICALDRIVE<n>, the name of disk n in the disk namespace.
std::string PhysicalDrivePath(unsigned n);

// True when path has the form \\.\PHYSICALDRIVE<n> (any letter case); stores n.
bool ParsePhysicalDrivePath(const char* path, unsigned* diskNumber);

// Disk n of the namespace: <KESTRIN_DISKS>/PHYSICALDRIVE<n> when that variable names a folder,
// else the n-th whole disk of the machine. Every other path is returned as given.
// False when path names a physical drive that the machine does not have.
bool ResolveDevicePath(const char* path, std::string* resolved);

// The machine's whole disks as /dev paths: sd*, nvme*n*, vd*, xvd*, hd*, mmcblk*, and loop
// devices with a backing file; ordered by kind in that order, then by natural name order.
std::vector<std::string> ListSystemDisks(const std::string& sysBlockDir = "/sys/block");

// Natural order of block device names (sdb < sdaa, nvme2n1 < nvme10n1).
bool DeviceNameLess(const std::string& a, const std::string& b);

}  // namespace kb::platform
