#pragma once
#include "file_identity.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace kb::platform {

// The block devices and files through which a source's disk can be written, as far as the
// system shows them: a recovery must write to none of them, whether or not the bytes it would
// write overlap the volume being read. Starting from the source, the family takes in, over and
// over until nothing new comes:
//  - for a block device: its whole disk, every partition of that disk, the devices stacked on
//    it and under it (sysfs holders and slaves), loop devices over it (any offset), and the file
//    or device behind it when it is a loop device;
//  - for a file (an image, or the file behind a loop device): loop devices over it (any offset),
//    and the block device its file system lives on together with the devices under that (its
//    whole disk, its slaves), though not the partitions beside it, which do not hold the file.
// What the system does not show is not seen:
//  - a regular file is in the family only when it is the source or a loop device's backing file:
//    a new image file on a file system that lives on the source's disk (another partition of it,
//    mounted) is not;
//  - the same disk reached another way: a second path to one physical disk without device-mapper
//    multipath over it, a network or user-space block device (nbd, iSCSI, ublk) serving it or its
//    image, a file on a network or FUSE file system whose bytes end up on it;
//  - loop devices and stacks set up after the family was taken (it is taken once, before a run).
class SourceFamily
{
public:
    // sysfs names the folder sysfs is mounted on (a test may lay out one of its own).
    static SourceFamily Of(const FileIdentity& source, const std::string& sysfs = "/sys");

    // Whether `output` is one of the family: the same block device, or the same file.
    bool Includes(const FileIdentity& output) const;

private:
    std::set<std::uint64_t> m_devices;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_files;  // (device, inode)
};

}  // namespace kb::platform
