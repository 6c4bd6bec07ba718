#include "scan/cbitlockerpartitionscanner.h"

#include "fveformat/volume_recognition.h"
#include "scan/saturating_math.h"

using namespace kb::scan;
using kb::bitlocker::RecognisedVolume;
using kb::bitlocker::RecogniseVolumeHeader;

namespace {

// Every header form starts with the short jump EB, so one byte rejects almost every sector.
constexpr BYTE kJumpOpcode = 0xEB;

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
        const auto readVolume = [this, headerPosition](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
            // A metadata block that cannot be read whole counts as damaged: recognition tries the next copy.
            const kb::platform::ReadResult read = Source().ReadAt(SaturatingAdd(headerPosition, offset), buffer, size);
            return read.status == kb::platform::ReadStatus::Failed ? std::size_t{0} : read.bytes;
        };
        const std::optional<RecognisedVolume> volume = RecogniseVolumeHeader(sector, readVolume);
        if (!volume)
            continue;
        emit SignalOnFindBitBlockPartition(headerPosition / sectorSize, volume->typeCode, volume->size);
        // Resume behind the volume; the sum saturates, so a huge size ends the scan instead of
        // wrapping back into this block.
        if (volume->size != 0)
            return SaturatingAdd(off, volume->size);
    }
    return length;
}
