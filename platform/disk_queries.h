#pragma once
#include "native_file.h"

#include <cstdint>
#include <string>

namespace kb::platform {

// What the disk list reads of a disk's geometry. Cylinders x TracksPerCylinder x SectorsPerTrack
// is the disk's exact size in 512-byte sectors.
struct DiskGeometry {
    std::uint64_t cylinders = 0;
    std::uint32_t mediaType = 0;
    std::uint32_t tracksPerCylinder = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::uint32_t bytesPerSector = 0;
};

// Identity of a disk; a string the device does not report is empty.
struct DiskDescriptor {
    bool removableMedia = false;
    std::string vendorId;
    std::string productId;
    std::string serialNumber;
};

// Both work on a handle opened with any access, QueryOnly included.
// False with the last error set when the handle is not a disk or an image file.
bool QueryDiskGeometry(NativeHandle handle, DiskGeometry* geometry);
bool QueryDiskDescriptor(NativeHandle handle, DiskDescriptor* descriptor);

}  // namespace kb::platform
