#pragma once
#include "recovery/result_row.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kb::recovery {

enum class PartitionScheme { Mbr, Gpt };

// One partition-table entry of a disk with the listing's decision about it.
struct ListedPartition {
    DWORDLONG startSector = 0;  // absolute
    DWORDLONG sectors = 0;
    PartitionScheme scheme = PartitionScheme::Mbr;
    BYTE type = 0;              // the entry's type byte as stored
    // A data partition, which the results table lists; only those have their first sector read.
    bool listed = false;
    // Its first sector is a BitLocker volume header (then the row's code carries the mark).
    bool bitlocker = false;

    // The results row of a listed partition: type code with the mark, size in bytes.
    ResultRow Row() const;
};

struct PartitionListing {
    bool opened = false;           // the disk could be opened; false leaves everything else empty
    std::uint32_t systemError = 0; // the last error of a failed open
    // The walk's result: 1 ended normally, 0 broken extended chain (nothing is listed then),
    // -1 a link that does not move forward (what was found before it is listed).
    int walkResult = 0;
    std::vector<ListedPartition> partitions;

    // The results rows: the listed partitions, in table order.
    std::vector<ResultRow> Rows() const;
};

// Walks the disk's partition tables (read-only) and decides for every entry whether it gets a
// results row and whether it is a BitLocker volume.
PartitionListing ListPartitions(const std::string& diskPath);

}  // namespace kb::recovery
