#pragma once

namespace kb::platform {

// How asking the system to read a disk's partition table again went, after it was written.
enum class PartitionReread {
    NotADisk,  // an image file (or not a whole disk's device): nothing to ask
    Done,      // the system now sees the new table
    Busy,      // a partition of the disk is in use (mounted, open): the system keeps the old table
    Failed,    // the device refused (errno in *errorNumber), e.g. a loop device without partition scanning
};

// Asks the system to read the partition table of the disk at path (through the disk namespace)
// again, so that the partitions just written appear without a restart. *errorNumber gets the
// errno of a refusal.
PartitionReread RereadPartitionTable(const char* path, int* errorNumber);

}  // namespace kb::platform
