#include "recovery/partition_listing.h"

#include "disk/device_volume_reader.h"
#include "fveformat/volume_recognition.h"
#include "partition/cpartition.h"
#include "partition/file_sector_source.h"
#include "platform/last_error.h"

#include <cstring>
#include <optional>

namespace kb::recovery {

namespace {

constexpr BYTE kNtfsCode = 0x07;
constexpr BYTE kFatCode = 0x0B;

// A failed or short read leaves the sector zero-filled, which recognition does not accept; a
// header counts only when its metadata confirms it.
std::optional<kb::bitlocker::RecognisedVolume> RecogniseAt(CPartition& disk, DWORDLONG startSector, BYTE* sector)
{
    std::memset(sector, 0, kSectorSize);
    const DWORDLONG offset = startSector * kSectorSize;
    if (disk.Seek(static_cast<long long>(offset), DISK_ORIGIN_BEGIN) != offset || disk.Read(sector, kSectorSize) <= 0)
        return std::nullopt;
    return kb::bitlocker::RecogniseVolumeHeader(sector, DeviceVolumeReader(disk, offset));
}

bool OemIs(const BYTE* sector, const char* oem) { return std::memcmp(sector + 3, oem, 8) == 0; }
bool FatTypeIs(const BYTE* sector, std::size_t at, const char* name) { return std::memcmp(sector + at, name, 8) == 0; }

// The code of the file system a basic data partition's boot sector names: NTFS and exFAT show as
// NTFS (0x07), FAT12/16/32 as FAT (0x0B), anything else as RAW (0).
BYTE FileSystemCode(const BYTE* sector)
{
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return 0;
    if (OemIs(sector, "NTFS    ") || OemIs(sector, "EXFAT   "))
        return kNtfsCode;
    if (FatTypeIs(sector, 0x36, "FAT12   ") || FatTypeIs(sector, 0x36, "FAT16   ") || FatTypeIs(sector, 0x52, "FAT32   "))
        return kFatCode;
    return 0;
}

void ListGpt(CPartition& disk, PartitionListing* listing)
{
    FileSectorSource source(disk);
    const gpt::ReadResult read = gpt::ReadGpt(source, listing->tables.diskSectors);
    listing->gptSource = read.source;
    listing->gptPrimaryProblem = read.primaryProblem;
    listing->gptBackupProblem = read.backupProblem;
    for (const gpt::Entry& entry : read.entries) {
        ListedPartition partition;
        partition.scheme = PartitionScheme::Gpt;
        partition.startSector = entry.firstLba;
        partition.sectors = entry.lastLba >= entry.firstLba ? entry.lastLba - entry.firstLba + 1 : 0;
        partition.listed = entry.typeGuid == gpt::kBasicDataType;
        if (partition.listed) {
            BYTE sector[kSectorSize];
            const auto volume = RecogniseAt(disk, partition.startSector, sector);
            partition.bitlocker = volume.has_value();
            partition.type = volume ? static_cast<BYTE>(volume->typeCode & 0x0F) : FileSystemCode(sector);
        }
        listing->partitions.push_back(partition);
    }
}

void ListMbr(CPartition& disk, PartitionListing* listing)
{
    std::vector<PARTITION_RECORD> records;
    listing->walkResult = disk.GetPartitionTable(&records, &listing->chainBreaks);
    for (const PARTITION_RECORD& record : records) {
        ListedPartition partition;
        partition.startSector = record.FirstSector + record.TableOffset / kSectorSize;
        partition.sectors = record.SectorCount;
        partition.type = record.PartitionType;
        partition.listed = CPartition::IsDataPartitionType(record.PartitionType);
        BYTE sector[kSectorSize];
        partition.bitlocker = partition.listed && RecogniseAt(disk, partition.startSector, sector).has_value();
        listing->partitions.push_back(partition);
    }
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
    listing.tables = ReadTableSnapshot(disk);
    listing.walkResult = 1;
    if (listing.tables.gpt)
        ListGpt(disk, &listing);
    else
        ListMbr(disk, &listing);
    return listing;
}

}  // namespace kb::recovery
