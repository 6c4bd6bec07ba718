#pragma once
#include <cstdint>
#include <string>

namespace kb::recovery {

// What the window and the command line ask of a decryption's output before and after a run.
// Paths as the user gives them: \\.\PHYSICALDRIVE<n> names a disk of the disk namespace.

// Whether the output is the disk the source is read from, a partition of it, a device stacked on
// or under it or a loop device over it or over its backing file (see platform/source_family.h).
// False when either cannot be looked at: the library judges those, and checks this again itself.
bool OutputIsOnSourceDisk(const std::string& source, const std::string& output);

// Whether the output names an existing regular file (which a run would replace).
bool OutputFileExists(const std::string& output);

// Where an image would go and how much room is there: the folder of a file with the bytes its
// file system has free, or a device with its size. known is false when that cannot be told.
struct OutputRoom {
    std::string place;
    bool device = false;
    bool known = false;
    std::uint64_t bytes = 0;
};

OutputRoom RoomFor(const std::string& output);

}  // namespace kb::recovery
