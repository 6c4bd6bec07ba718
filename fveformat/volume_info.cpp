/*
 * Builds a VolumeInfo summary of a BitLocker volume from its metadata. ReadVolumeInfo first parses
 * sector 0 and checks the copies at the offsets the header names. If the read is short, the header
 * is unknown or none of those copies checks out, it reads the three offsets listed by a copy a
 * scan found. Either path picks the first intact copy in offset order, fills the summary from it,
 * records each offset's state and flags copies whose volume GUID differs. ConversionStateOf and
 * MethodName interpret the stored codes.
 */
#include "fveformat/volume_info.h"

#include <array>

namespace kb::bitlocker {

namespace {

// Metadata state codes (+12): the meaning of 3 is not known.
constexpr std::uint16_t kStateDecrypted = 1;
constexpr std::uint16_t kStateConverting = 2;
constexpr std::uint16_t kStateEncrypted = 4;
constexpr std::uint16_t kStatePaused = 5;
constexpr std::uint16_t kVistaVersion = 1;
// To Go relocates its whole discovery volume; the NTFS forms relocate at most 16 sectors.
constexpr std::uint32_t kMostNtfsRelocatedSectors = 16;

struct MethodRow {
    std::uint16_t code;
    const char* name;
};

constexpr MethodRow kMethods[] = {
    {0x8000, "AES-128-CBC+Elephant"}, {0x8001, "AES-256-CBC+Elephant"}, {0x8002, "AES-128-CBC"},
    {0x8003, "AES-256-CBC"},          {0x8004, "AES-128-XTS"},          {0x8005, "AES-256-XTS"},
};

std::optional<std::u16string> DescriptionOf(const FveBlock& copy)
{
    for (const MetadataEntry& entry : copy.Entries()) {
        if (entry.entryType != kEntryDescription || entry.valueType != kValueString)
            continue;
        std::u16string text;
        // Reads UTF-16LE units two bytes at a time until a NUL or the end, dropping an odd last
        // byte, so a 5-byte value yields at most two units. Only the first description entry
        // counts.
        for (std::size_t i = 0; i + 1 < entry.valueSize; i += 2) {
            const char16_t unit = static_cast<char16_t>(entry.value[i] | (entry.value[i + 1] << 8));
            if (unit == 0)
                break;
            text.push_back(unit);
        }
        return text;
    }
    return std::nullopt;
}

// Each offset with whether an intact copy that knows itself to be there sits at it.
std::vector<MetadataCopyState> CheckCopies(const std::vector<std::uint64_t>& offsets, const VolumeReader& read,
                                           std::vector<std::optional<FveBlock>>* blocks)
{
    std::vector<MetadataCopyState> states;
    for (const std::uint64_t offset : offsets) {
        // blocks grows in step with states, so index k of both belongs to offsets[k]; callers pass
        // an empty vector to keep that match.
        blocks->push_back(ReadCopyAt(offset, read));
        states.push_back({offset, blocks->back().has_value()});
    }
    return states;
}

std::size_t FirstIntact(const std::vector<std::optional<FveBlock>>& blocks)
{
    std::size_t k = 0;
    // Returns blocks.size() when no copy is intact, and callers test for that value.
    while (k < blocks.size() && !blocks[k])
        ++k;
    return k;
}

std::vector<std::uint64_t> CopyOffsetsOf(const FveBlock& block)
{
    return {block.CopyOffset(0), block.CopyOffset(1), block.CopyOffset(2)};
}

VolumeInfo InfoFromCopy(const FveBlock& copy)
{
    VolumeInfo info;
    info.volumeGuid = copy.VolumeGuid();
    info.description = DescriptionOf(copy);
    info.created = copy.CreationTime();
    info.method = copy.Method();
    info.encryptedSize = copy.EncryptedSize();
    // The metadata's encrypted size stands in for the volume size until a header supplies its own.
    info.volumeSize = copy.EncryptedSize();
    info.currentState = copy.CurrentState();
    info.nextState = copy.NextState();
    info.protectors = ListProtectors(copy);
    return info;
}

// Fills the copy list and the disagreement from the blocks read at those offsets, the chosen one
// first among the intact.
void NoteCopies(std::vector<MetadataCopyState> copies, const std::vector<std::optional<FveBlock>>& blocks,
                std::size_t chosen, VolumeInfo* info)
{
    info->copies = std::move(copies);
    info->chosenCopy = chosen;
    // Every intact block is compared, including the chosen one, which always matches.
    for (const std::optional<FveBlock>& block : blocks)
        if (block && block->VolumeGuid() != info->volumeGuid)
            info->copiesDisagree = true;
}

std::optional<VolumeInfo> FromHeader(const VolumeHeader& header, const VolumeReader& read)
{
    // Vista names only its first copy; the chosen block lists all three.
    std::vector<std::uint64_t> offsets(header.metadataOffsets.begin(), header.metadataOffsets.end());
    // On Vista only the first offset is meaningful, so the other two are not read.
    if (header.form == VolumeForm::Vista)
        offsets.resize(1);
    std::vector<std::optional<FveBlock>> blocks;
    std::vector<MetadataCopyState> copies = CheckCopies(offsets, read, &blocks);
    std::size_t chosen = FirstIntact(blocks);
    if (chosen == blocks.size())
        return std::nullopt;
    if (header.form == VolumeForm::Vista) {
        // The block is copied out first because clearing blocks destroys it. The three offsets it
        // names are then checked afresh, itself among them when it names its own offset.
        const FveBlock first = *blocks.front();
        blocks.clear();
        copies = CheckCopies(CopyOffsetsOf(first), read, &blocks);
        chosen = FirstIntact(blocks);
        if (chosen == blocks.size()) {
            // The first block does not list itself where the header put it: keep the header's view.
            blocks = {first};
            copies = {{header.metadataOffsets[0], true}};
            chosen = 0;
        }
    }
    VolumeInfo info = InfoFromCopy(*blocks[chosen]);
    info.form = header.form;
    info.bytesPerSector = header.bytesPerSector;
    // A nonzero header size (Vista, To Go) replaces the metadata's, which feeds the
    // full-or-partial test in ConversionStateOf.
    if (header.headerVolumeSize != 0)
        info.volumeSize = header.headerVolumeSize;
    NoteCopies(std::move(copies), blocks, chosen, &info);
    return info;
}

std::optional<VolumeInfo> FromFoundCopy(std::uint64_t copyOffset, const VolumeReader& read)
{
    const std::optional<FveBlock> found = ReadCopyAt(copyOffset, read);
    if (!found)
        return std::nullopt;
    std::vector<std::optional<FveBlock>> blocks;
    std::vector<MetadataCopyState> copies = CheckCopies(CopyOffsetsOf(*found), read, &blocks);
    // The copy the scan found is intact and names its own offset, so one of these checks out
    // unless the device changed meanwhile.
    const std::size_t chosen = FirstIntact(blocks);
    if (chosen == blocks.size())
        return std::nullopt;
    const FveBlock& copy = *blocks[chosen];
    VolumeInfo info = InfoFromCopy(copy);
    // Without a header the form is taken from the chosen copy. Version 1 means Vista, and more
    // than 16 relocated sectors means To Go. Otherwise form keeps VolumeInfo's default, and
    // bytesPerSector is not set on this path.
    info.fromHeader = false;
    if (copy.Version() == kVistaVersion)
        info.form = VolumeForm::Vista;
    else if (copy.RelocatedSectors() > kMostNtfsRelocatedSectors)
        info.form = VolumeForm::ToGo;
    NoteCopies(std::move(copies), blocks, chosen, &info);
    return info;
}

}  // namespace

ConversionState ConversionStateOf(const VolumeInfo& info)
{
    switch (info.currentState) {
    case kStateEncrypted:
        // State 4 still counts as partial when less than the volume size is encrypted: 8 GiB
        // encrypted of a 16 GiB volume gives PartiallyEncrypted.
        return info.encryptedSize >= info.volumeSize ? ConversionState::Encrypted : ConversionState::PartiallyEncrypted;
    case kStateDecrypted: return ConversionState::Decrypted;
    case kStateConverting:
    case kStatePaused:
        return ConversionState::PartiallyEncrypted;
    default: return ConversionState::Unknown;
    }
}

const char* MethodName(std::uint16_t method)
{
    for (const MethodRow& row : kMethods)
        if (row.code == method)
            return row.name;
    return nullptr;
}

std::optional<VolumeInfo> ReadVolumeInfo(const VolumeReader& read, std::uint64_t copyOffset)
{
    std::array<std::uint8_t, kBootSectorSize> sector{};
    // A short read of sector 0 skips the header path and goes straight to the scanned copy.
    if (read(0, sector.data(), sector.size()) == sector.size())
        if (const std::optional<VolumeHeader> header = ParseVolumeHeader(sector.data()))
            if (std::optional<VolumeInfo> info = FromHeader(*header, read))
                return info;
    // An offset of 0 means no scanned copy is known.
    if (copyOffset == 0)
        return std::nullopt;
    return FromFoundCopy(copyOffset, read);
}

}  // namespace kb::bitlocker
