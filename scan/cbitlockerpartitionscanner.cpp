#include "scan/cbitlockerpartitionscanner.h"

#include "scan/device_volume_reader.h"
#include "fveformat/volume_recognition.h"
#include "scan/saturating_math.h"

using namespace kb::scan;
using kb::bitlocker::RecognisedVolume;
using kb::bitlocker::RecogniseVolumeFromMetadata;
using kb::bitlocker::RecogniseVolumeHeader;
using kb::bitlocker::VolumeFromMetadata;

namespace {

// Every header form starts with the short jump EB and every metadata copy with '-', so one byte
// rejects almost every sector.
constexpr BYTE kJumpOpcode = 0xEB;
constexpr BYTE kMetadataSignatureStart = '-';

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

void CBitLockerPartitionScanner::OnStart()
{
    m_earliestStart = RangeStartByte();
    emit SignalOnStart();
}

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
        if (sector[0] != kJumpOpcode && sector[0] != kMetadataSignatureStart)
            continue;
        const DWORDLONG here = position + off;
        if (sector[0] == kJumpOpcode) {
            const std::optional<RecognisedVolume> volume = RecogniseVolumeHeader(sector, kb::DeviceVolumeReader(Source(), here));
            if (!volume)
                continue;
            emit SignalOnFindBitBlockPartition(here / sectorSize, volume->typeCode, volume->size);
            if (volume->size != 0)
                return ResumeBehind(position, here, volume->size);
        } else {
            const std::optional<VolumeFromMetadata> volume =
                RecogniseVolumeFromMetadata(sector, here, m_earliestStart, kb::DeviceVolumeReader(Source(), 0));
            if (!volume)
                continue;
            emit SignalOnFindVolumeFromMetadata(volume->start / sectorSize, volume->typeCode, volume->size,
                                                volume->metadataPosition);
            return ResumeBehind(position, volume->start, volume->size);
        }
    }
    return length;
}

DWORDLONG CBitLockerPartitionScanner::ResumeBehind(DWORDLONG position, DWORDLONG volumeStart, DWORDLONG size)
{
    // The sum saturates, so a huge size ends the scan instead of wrapping back into this block.
    const DWORDLONG end = SaturatingAdd(volumeStart, size);
    m_earliestStart = end;
    return end - position;
}
