#include "fveformat/volume_recognition.h"

#include "fveformat/fve_block.h"

#include <vector>

namespace kb::bitlocker {

namespace {

// The metadata copy at a volume offset, if it checks out and knows itself to be there.
std::optional<FveBlock> ReadCopyAt(std::uint64_t offset, const VolumeReader& read)
{
    std::vector<std::uint8_t> region(kMetadataRegionSize);
    region.resize(read(offset, region.data(), region.size()));
    std::optional<FveBlock> block = FveBlock::Parse(std::move(region));
    if (!block)
        return std::nullopt;
    for (int k = 0; k < 3; ++k)
        if (block->CopyOffset(k) == offset)
            return block;
    return std::nullopt;
}

}  // namespace

std::optional<RecognisedVolume> RecogniseVolumeHeader(const std::uint8_t* sector, const VolumeReader& read)
{
    const std::optional<VolumeHeader> header = ParseVolumeHeader(sector);
    if (!header)
        return std::nullopt;
    // Vista names only its first copy; the others come from that block.
    const int named = header->form == VolumeForm::Vista ? 1 : 3;
    for (int k = 0; k < named; ++k) {
        const std::optional<FveBlock> block = ReadCopyAt(header->metadataOffsets[k], read);
        if (!block)
            continue;
        RecognisedVolume volume;
        volume.header = *header;
        volume.typeCode = header->form == VolumeForm::Windows7 ? BITLOCKER_TYPE_NTFS : BITLOCKER_TYPE_FAT;
        volume.size = header->headerVolumeSize != 0 ? header->headerVolumeSize : block->EncryptedSize();
        return volume;
    }
    return std::nullopt;
}

}  // namespace kb::bitlocker
