#pragma once
#include "partition/gpt_reader.h"
#include "partition/table_walk.h"
#include "recovery/result_row.h"
#include "recovery/table_snapshot.h"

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
    // The entry's type byte as stored; on a GPT disk the code of what its first sector holds
    // (a BitLocker header form's code without the mark, 0x07 NTFS or exFAT, 0x0B FAT, else 0).
    BYTE type = 0;
    // A data partition, which the results table lists; only those have their first sector read.
    bool listed = false;
    // Its first sector is a BitLocker volume header (then the row's code carries the mark).
    bool bitlocker = false;
    // The disk failed the read of its first sector: whether it is a BitLocker volume is not known.
    bool unreadable = false;

    // The results row of a listed partition: type code with the mark, size in bytes.
    ResultRow Row() const;
};

struct PartitionListing {
    bool opened = false;           // the disk could be opened; false leaves everything else empty.
                                   // tables.read false: sector 0 could not be read, nothing listed
    int errorNumber = 0;  // errno of a failed open
    // The walk's result: 1 ended normally, 0 broken extended chain, -1 a link that does not move
    // forward. Everything read before and after a break is listed; chainBreaks says where and why.
    int walkResult = 0;
    std::vector<mbr::ChainBreak> chainBreaks;
    // A GPT disk: which copy of the table was listed (None: both damaged, nothing listed) and why
    // each copy was or was not used.
    gpt::TableSource gptSource = gpt::TableSource::NotGpt;
    gpt::CopyProblem gptPrimaryProblem = gpt::CopyProblem::None;
    gpt::CopyProblem gptBackupProblem = gpt::CopyProblem::None;
    std::vector<ListedPartition> partitions;
    // The table areas the listing was read from: what a later table write must still find.
    TableSnapshot tables;

    // The results rows: the listed partitions, in table order.
    std::vector<ResultRow> Rows() const;
};

// Walks the disk's partition tables (read-only): the GPT on a disk whose sector 0 is protective,
// otherwise the MBR and its EBR chains; decides for every entry whether it gets a results row and
// whether it is a BitLocker volume. A GPT entry gets a row when its type is basic data.
PartitionListing ListPartitions(const std::string& diskPath);

}  // namespace kb::recovery
