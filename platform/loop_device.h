#pragma once
#include <cstdint>
#include <string>

namespace kb::platform {

// The file a loop device shows: its bytes [offset, offset + sizeLimit) (sizeLimit 0 = to the
// file's end) are the loop device's bytes from 0 on.
struct LoopBacking {
    std::string file;
    std::uint64_t offset = 0;
    std::uint64_t sizeLimit = 0;
};

// What whole block device `device` is backed by when it is a loop device that has a backing
// file, from <sysfsRoot>/dev/block/<major>:<minor>/loop; false for any other device.
bool ReadLoopBacking(std::uint64_t device, LoopBacking* backing, const std::string& sysfsRoot = "/sys");

}  // namespace kb::platform
