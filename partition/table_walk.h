#pragma once
#include "partition/partition_record.h"
#include "platform/sector_source.h"

#include <cstdint>
#include <vector>

// The walk through a disk's MBR and the EBR chains of its extended partitions, over any source of
// sectors. A broken chain ends only that chain: the records read before the break stay, the later
// MBR entries are still read, and the break is reported with where and why it happened.
namespace kb::mbr {

enum class BreakReason {
    PastDiskEnd,       // the EBR lies past the end of the disk (a link too far)
    ReadFailed,        // the disk failed the read of the EBR (a bad sector); errorNumber says how
    NoSignature,       // the EBR lacks 55 AA
    EmptyFirstEntry,   // the EBR's entry 1 is empty
    LinkNotForward,    // a link points at the EBR itself or before it
    StartsAtMbr,       // the extended partition starts at sector 0, the MBR itself
};

struct ChainBreak {
    int mbrEntry = 0;                // 0-based MBR entry of the extended partition
    std::uint64_t sectorOffset = 0;  // byte offset of the EBR that could not be used, or of the link's target
    BreakReason reason = BreakReason::PastDiskEnd;
    int errorNumber = 0;             // errno of a failed read
};

// Chain results, as CPartition reports them: 1 the chain ended normally, 0 it is broken, -1 a link
// does not move forward.
constexpr int kChainEnded = 1;
constexpr int kChainBroken = 0;
constexpr int kChainLoops = -1;

// Follows one chain from the extended partition's first byte, appending a record per logical
// partition; a break is stored in *chainBreak (its mbrEntry left for the caller).
int WalkExtendedChain(platform::SectorSource& source, std::uint32_t sectorSize, std::uint64_t extendedStart,
                      std::vector<PARTITION_RECORD>* records, ChainBreak* chainBreak);

// Reads the MBR and every chain. Returns 1, or the result of the first broken chain; breaks (when
// given) receives one element per broken chain. An MBR that cannot be read or lacks 55 AA gives
// 1 and no records.
int WalkPartitionTables(platform::SectorSource& source, std::uint32_t sectorSize, std::vector<PARTITION_RECORD>* records,
                        std::vector<ChainBreak>* breaks);

bool IsExtendedType(int type);
bool IsDataType(int type);

}  // namespace kb::mbr
