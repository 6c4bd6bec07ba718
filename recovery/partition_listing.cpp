#include "recovery/partition_listing.h"

#include "disk/device_volume_reader.h"
#include "partition/cpartition.h"
#include "platform/last_error.h"

#include <cstring>

namespace kb::recovery {

namespace {

// A failed or short read leaves the sector zero-filled, which recognition does not accept; a
// header counts only when its metadata confirms it.
bool StartsWithBitLockerHeader(CPartition& disk, DWORDLONG startSector)
{
    BYTE sector[kSectorSize];
    std::memset(sector, 0, sizeof sector);
    const DWORDLONG offset = startSector * kSectorSize;
    return disk.Seek(static_cast<long long>(offset), DISK_ORIGIN_BEGIN) == offset && disk.Read(sector, kSectorSize) > 0 &&
           kb::bitlocker::RecogniseVolumeHeader(sector, DeviceVolumeReader(disk, offset));
}

}  // namespace

ResultRow ListedPartition::Row() const
{
    return {startSector, static_cast<BYTE>(bitlocker ? type | BITLOCKER_TYPE_MARK : type), sectors * kSectorSize,
            RowSource::PartitionTable};
}

std::vector<ResultRow> PartitionListing::Rows() const
{
    std::vector<ResultRow> rows;
    for (const ListedPartition& partition : partitions)
        if (partition.listed)
            rows.push_back(partition.Row());
    return rows;
}

PartitionListing ListPartitions(const std::string& diskPath)
{
    PartitionListing listing;
    CPartition disk;
    if (!disk.Open(diskPath.c_str(), true)) {
        listing.systemError = kb::platform::LastError();
        return listing;
    }
    listing.opened = true;
    std::vector<PARTITION_RECORD> records;
    listing.walkResult = disk.GetPartitionTable(&records);
    if (listing.walkResult == 0)
        return listing;

    for (const PARTITION_RECORD& record : records) {
        ListedPartition partition;
        partition.startSector = record.FirstSector + record.TableOffset / kSectorSize;
        partition.sectors = record.SectorCount;
        partition.type = record.PartitionType;
        partition.listed = CPartition::IsDataPartitionType(record.PartitionType);
        partition.bitlocker = partition.listed && StartsWithBitLockerHeader(disk, partition.startSector);
        listing.partitions.push_back(partition);
    }
    return listing;
}

}  // namespace kb::recovery
