/*
 * Lists a disk's partitions for choosing a volume. The disk is opened and its tables read once,
 * then a GPT walk, a whole-disk volume or an MBR chain walk fills the listing. Each data
 * partition's first sector is probed for a BitLocker header, and Rows turns the listed partitions
 * into result rows.
 */
#include "recovery/partition_listing.h"

#include "scan/device_volume_reader.h"
#include "fveformat/volume_recognition.h"
#include "partition/cpartition.h"
#include "partition/volume_boot_sector.h"
#include "platform/last_error.h"

#include <cstring>
#include <optional>

namespace kb::recovery {

namespace {

// Reads a partition's first sector into sector and recognises a BitLocker header there (one that
// its metadata confirms). Whether the sector could be read at all goes to *unreadable; a sector
// not read whole is zeros, which nothing accepts.
std::optional<kb::bitlocker::RecognisedVolume> RecogniseAt(platform::SectorSource& source, DWORDLONG startSector,
                                                           BYTE* sector, bool* unreadable)
{
    const DWORDLONG offset = startSector * kSectorSize;
    const platform::ReadResult read = source.ReadAt(offset, sector, kSectorSize);
    *unreadable = read.status == platform::ReadStatus::Failed;
    if (read.status != platform::ReadStatus::Complete) {
        std::memset(sector, 0, kSectorSize);
        return std::nullopt;
    }
    return kb::bitlocker::RecogniseVolumeHeader(sector, DeviceVolumeReader(source, offset));
}

void ListGpt(platform::SectorSource& source, PartitionListing* listing)
{
    const gpt::ReadResult read = gpt::ReadGpt(source, listing->tables.diskSectors);
    listing->gptSource = read.source;
    listing->gptPrimaryProblem = read.primaryProblem;
    listing->gptBackupProblem = read.backupProblem;
    for (const gpt::Entry& entry : read.entries) {
        ListedPartition partition;
        partition.scheme = PartitionScheme::Gpt;
        partition.startSector = entry.firstLba;
        // LBAs are inclusive: firstLba 2048 and lastLba 4095 give 2048 sectors, and a last LBA
        // before the first gives 0.
        partition.sectors = entry.lastLba >= entry.firstLba ? entry.lastLba - entry.firstLba + 1 : 0;
        // Only basic-data entries are probed. The other entries still go into partitions with
        // listed false, and Rows leaves them out.
        partition.listed = entry.typeGuid == gpt::kBasicDataType;
        if (partition.listed) {
            BYTE sector[kSectorSize];
            const auto volume = RecogniseAt(source, partition.startSector, sector, &partition.unreadable);
            partition.bitlocker = volume.has_value();
            // A BitLocker volume gives the low four bits of its type code. Otherwise the sector's
            // file-system code is used, which for an unread sector comes from zeros.
            partition.type = volume ? static_cast<BYTE>(volume->typeCode & 0x0F) : mbr::FileSystemCode(sector);
        }
        listing->partitions.push_back(partition);
    }
}

void ListMbr(CPartition& disk, platform::SectorSource& source, PartitionListing* listing)
{
    std::vector<PARTITION_RECORD> records;
    listing->walkResult = disk.GetPartitionTable(&records, &listing->chainBreaks);
    for (const PARTITION_RECORD& record : records) {
        ListedPartition partition;
        // FirstSector is relative to the table the record came from. If kSectorSize were 512, a
        // table at byte 512000 would add 1000.
        partition.startSector = record.FirstSector + record.TableOffset / kSectorSize;
        partition.sectors = record.SectorCount;
        partition.type = record.PartitionType;
        partition.listed = CPartition::IsDataPartitionType(record.PartitionType);
        BYTE sector[kSectorSize];
        partition.bitlocker =
            partition.listed && RecogniseAt(source, partition.startSector, sector, &partition.unreadable).has_value();
        listing->partitions.push_back(partition);
    }
}

// No partition table: sector 0 is a volume's boot sector, and the whole disk is that volume.
void ListWholeDiskVolume(platform::SectorSource& source, PartitionListing* listing)
{
    ListedPartition partition;
    partition.scheme = PartitionScheme::None;
    partition.sectors = listing->tables.diskSectors;
    partition.listed = true;
    BYTE sector[kSectorSize];
    const auto volume = RecogniseAt(source, 0, sector, &partition.unreadable);
    partition.bitlocker = volume.has_value();
    partition.type = volume ? static_cast<BYTE>(volume->typeCode & 0x0F) : mbr::FileSystemCode(sector);
    listing->partitions.push_back(partition);
}

}  // namespace

ResultRow ListedPartition::Row() const
{
    // A BitLocker partition has BITLOCKER_TYPE_MARK ORed into its type, and the size is given in
    // bytes.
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
        listing.errorNumber = kb::platform::LastErrorNumber();
        return listing;
    }
    listing.opened = true;
    platform::FileSource* source = disk.Sectors();
    listing.tables = ReadTableSnapshot(source);
    // walkResult starts at 1. Only the MBR walk replaces it with GetPartitionTable's result, so
    // GPT and whole-disk listings keep 1.
    listing.walkResult = 1;
    if (!source)
        return listing;
    // A GPT takes precedence over a volume boot sector at sector 0, which takes precedence over an
    // MBR walk.
    if (listing.tables.gpt)
        ListGpt(*source, &listing);
    else if (mbr::IsVolumeBootSector(listing.tables.sector0.data()))
        ListWholeDiskVolume(*source, &listing);
    else
        ListMbr(disk, *source, &listing);
    return listing;
}

}  // namespace kb::recovery
