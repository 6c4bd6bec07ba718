#include "fveformat/volume_recognition.h"

#include "fveformat/fve_block.h"

#include <array>
#include <vector>

namespace kb::bitlocker {

namespace {

constexpr std::uint64_t kUnit = 512;  // the smallest sector size: every copy starts on one

// To Go relocates its whole discovery volume; the NTFS forms relocate 8 KiB (16 x 512 or 2 x 4096).
constexpr std::uint32_t kMostNtfsRelocatedSectors = 16;

bool InVolume(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

bool FieldsInBounds(const MetadataBlockHeader& header)
{
    if (header.volumeSize == 0 || header.volumeSize % kUnit != 0 || header.relocatedSectors == 0)
        return false;
    for (const std::uint64_t offset : header.copyOffsets)
        if (offset == 0 || offset % kUnit != 0 || !InVolume(offset, kUnit, header.volumeSize))
            return false;
    return header.relocatedOffset % kUnit == 0 &&
           header.relocatedSectors <= header.volumeSize / kUnit &&
           InVolume(header.relocatedOffset, std::uint64_t{header.relocatedSectors} * kUnit, header.volumeSize);
}

bool SameVolume(const MetadataBlockHeader& a, const MetadataBlockHeader& b)
{
    return a.copyOffsets == b.copyOffsets && a.volumeGuid == b.volumeGuid && a.volumeSize == b.volumeSize;
}

// The sector at a device byte, or nullopt where the device does not reach.
std::optional<std::array<std::uint8_t, kUnit>> SectorAt(std::uint64_t position, const VolumeReader& read)
{
    std::array<std::uint8_t, kUnit> sector;
    if (read(position, sector.data(), sector.size()) != sector.size())
        return std::nullopt;
    return sector;
}

// How many of the other copies sit where a volume starting at start would have them.
int OtherCopiesAt(std::uint64_t start, const MetadataBlockHeader& header, int k, const VolumeReader& read)
{
    int found = 0;
    for (int j = 0; j < 3; ++j) {
        if (header.copyOffsets[j] == header.copyOffsets[k] || start > UINT64_MAX - header.copyOffsets[j])
            continue;
        const auto sector = SectorAt(start + header.copyOffsets[j], read);
        if (!sector)
            continue;
        const std::optional<MetadataBlockHeader> other = ParseMetadataBlockHeader(sector->data());
        if (other && SameVolume(*other, header))
            ++found;
    }
    return found;
}

bool IsIntactCopy(std::uint64_t position, const VolumeReader& read)
{
    std::vector<std::uint8_t> region(kMetadataRegionSize);
    region.resize(read(position, region.data(), region.size()));
    return FveBlock::Parse(std::move(region)).has_value();
}

}  // namespace

std::optional<VolumeFromMetadata> RecogniseVolumeFromMetadata(const std::uint8_t* sector, std::uint64_t position,
                                                              std::uint64_t earliestStart, const VolumeReader& read)
{
    const std::optional<MetadataBlockHeader> header = ParseMetadataBlockHeader(sector);
    if (!header || !FieldsInBounds(*header))
        return std::nullopt;
    VolumeFromMetadata found;
    found.metadataPosition = position;
    found.size = header->volumeSize;
    found.typeCode = header->relocatedSectors > kMostNtfsRelocatedSectors ? BITLOCKER_TYPE_FAT : BITLOCKER_TYPE_NTFS;

    // The start at which most other copies are found; the range limit applies only after it, so
    // that a volume that starts before the range is not taken at a shifted start instead.
    std::vector<std::uint64_t> starts;
    int mostCopies = 0;
    std::uint64_t bestStart = 0;
    for (int k = 0; k < 3; ++k) {
        const std::uint64_t offset = header->copyOffsets[k];
        if (offset > position)
            continue;
        const std::uint64_t start = position - offset;
        const int copies = OtherCopiesAt(start, *header, k, read);
        if (copies > mostCopies) {
            mostCopies = copies;
            bestStart = start;
        }
        if (start >= earliestStart)
            starts.push_back(start);
    }
    if (mostCopies > 0) {
        if (bestStart < earliestStart)
            return std::nullopt;
        found.start = bestStart;
        return found;
    }

    // Only this copy left: it must be whole, and the volume must fit on the device.
    if (starts.empty() || !IsIntactCopy(position, read))
        return std::nullopt;
    std::optional<std::uint64_t> chosen;
    for (const std::uint64_t start : starts) {
        if (start > UINT64_MAX - header->volumeSize || !SectorAt(start + header->volumeSize - kUnit, read))
            continue;
        const auto first = SectorAt(start, read);
        if (first && (*first)[0x1FE] == 0x55 && (*first)[0x1FF] == 0xAA) {
            chosen = start;
            break;
        }
        if (!chosen)
            chosen = start;
    }
    if (!chosen)
        return std::nullopt;
    found.start = *chosen;
    return found;
}

std::optional<FveBlock> ReadCopyAt(std::uint64_t offset, const VolumeReader& read)
{
    std::vector<std::uint8_t> region(kMetadataRegionSize);
    region.resize(read(offset, region.data(), region.size()));
    std::optional<FveBlock> block = FveBlock::Parse(std::move(region));
    if (!block || !block->NamesCopyAt(offset))
        return std::nullopt;
    return block;
}

std::optional<FveBlock> FirstNamedCopy(const VolumeHeader& header, const VolumeReader& read)
{
    // Vista names only its first copy; the others come from that block.
    const int named = header.form == VolumeForm::Vista ? 1 : 3;
    for (int k = 0; k < named; ++k)
        if (std::optional<FveBlock> block = ReadCopyAt(header.metadataOffsets[k], read))
            return block;
    return std::nullopt;
}

std::optional<RecognisedVolume> RecogniseVolumeHeader(const std::uint8_t* sector, const VolumeReader& read)
{
    const std::optional<VolumeHeader> header = ParseVolumeHeader(sector);
    if (!header)
        return std::nullopt;
    const std::optional<FveBlock> block = FirstNamedCopy(*header, read);
    if (!block)
        return std::nullopt;
    RecognisedVolume volume;
    volume.header = *header;
    volume.typeCode = header->form == VolumeForm::Windows7 ? BITLOCKER_TYPE_NTFS : BITLOCKER_TYPE_FAT;
    volume.size = header->headerVolumeSize != 0 ? header->headerVolumeSize : block->EncryptedSize();
    return volume;
}

}  // namespace kb::bitlocker
