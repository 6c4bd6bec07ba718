#include "scan/cbitlockerpartitionscanner.h"

#include "partition/volume_header.h"
#include "scan/saturating_math.h"

using namespace kb::scan;

namespace {

// Every header form starts with the short jump EB, so one byte rejects almost every sector.
constexpr BYTE kJumpOpcode = 0xEB;

constexpr std::uint32_t kMetadataProbeBytes = 512;

// How far ahead the first line of a later sector is requested: the block comes from a read that
// leaves it in main memory, and one byte per 512 is latency-bound without it.
constexpr std::uint32_t kPrefetchSectors = 64;

}  // namespace

CBitLockerPartitionScanner::CBitLockerPartitionScanner(QObject* parent) : QObject(parent) {}

CBitLockerPartitionScanner::~CBitLockerPartitionScanner() = default;

DWORDLONG CBitLockerPartitionScanner::ScanRange(DWORDLONG startSector, DWORDLONG sectorCount)
{
    return ScanBlocks(startSector, sectorCount);
}

void CBitLockerPartitionScanner::OnStart() { emit SignalOnStart(); }

void CBitLockerPartitionScanner::OnStop() { emit SignalOnStop(); }

DWORDLONG CBitLockerPartitionScanner::OnData(DWORDLONG position, const BYTE* data, std::uint32_t length)
{
    const std::uint32_t sectorSize = m_dwSectorSize;
    for (std::uint32_t off = 0; length - off >= sectorSize; off += sectorSize) {
        const BYTE* sector = data + off;
#if defined(__GNUC__)
        if (length - off > kPrefetchSectors * sectorSize)
            __builtin_prefetch(sector + kPrefetchSectors * sectorSize);
#endif
        if (sector[0] != kJumpOpcode)
            continue;
        const DWORDLONG headerPosition = position + off;
        const DWORDLONG startSector = headerPosition / sectorSize;
        DWORDLONG size = 0;
        if (IsFveHeader52(sector)) {
            // A sector count whose byte size passes 2^64 is no size at all.
            const DWORDLONG sectors = GetTotalSectors64(sector);
            size = sectors > kMaxBytes / sectorSize ? 0 : sectors * sectorSize;
            emit SignalOnFindBitBlockPartition(startSector, BITLOCKER_TYPE_FAT, size);
        } else if (IsFveHeader58(sector)) {
            size = ReadMetadataVolumeSize(headerPosition, sector);
            emit SignalOnFindBitBlockPartition(startSector, BITLOCKER_TYPE_NTFS, size);
        } else if (IsMswin41Header(sector)) {
            size = GetTotalSectors32(sector) * sectorSize;
            emit SignalOnFindBitBlockPartition(startSector, BITLOCKER_TYPE_FAT, size);
        }
        // Resume behind the volume; the sum saturates, so a huge size ends the scan instead of
        // wrapping back into this block.
        if (size != 0)
            return SaturatingAdd(off, size);
    }
    return length;
}

DWORDLONG CBitLockerPartitionScanner::ReadMetadataVolumeSize(DWORDLONG headerPosition, const BYTE* header)
{
    // The metadata offset counts from the volume's first byte. ScanBlocks seeks before every block,
    // so the device position need not be restored afterwards.
    const DWORDLONG blockPosition = SaturatingAdd(headerPosition, GetFveMetadataOffset(header));
    if (Seek(static_cast<long long>(blockPosition), DISK_ORIGIN_BEGIN) != blockPosition)
        return 0;
    BYTE block[kMetadataProbeBytes];
    if (Read(block, kMetadataProbeBytes) != static_cast<int>(kMetadataProbeBytes) || !IsFveMetadataBlock(block))
        return 0;
    return GetFveMetadataVolumeSize(block);
}
