// libFuzzer target: arbitrary bytes as they could come off a damaged disk, given to what the
// decryption library and the scanner read before a key is known. The first 512 bytes go to the
// volume header and boot sector parsers, to recognition and to the clear-key question (the volume's
// information before any key), which look for the metadata in the same bytes; the first 64 KiB go to the metadata block parser, once as
// they are and once with the CRC-32 of the validation block made to match, so that the entry walk
// and the clear-key unlock see the mutated metadata too. Every entry handed out must lie inside the bytes it was
// parsed from.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "fveformat/boot_sector.h"
#include "base/crc32.h"
#include "fveformat/fve_block.h"
#include "bitlocker/key_protectors.h"
#include "fveformat/clear_key_protector.h"
#include "base/little_endian.h"
#include "fveformat/metadata_entries.h"
#include "fveformat/volume_header.h"
#include "fveformat/volume_recognition.h"

namespace {

using namespace kb::bitlocker;
using kb::Crc32;
using kb::Le16;
using kb::Le32;

// Entries nest a few levels on disk (VMK -> stretch key -> AES-CCM); deeper walks only cost time.
constexpr int kNestingWalked = 4;

struct Span {
    const std::uint8_t* begin;
    const std::uint8_t* end;
};

void RequireInside(const MetadataEntry& entry, Span span)
{
    if (entry.value < span.begin || entry.value > span.end ||
        entry.valueSize > static_cast<std::size_t>(span.end - entry.value))
        std::abort();
}

void WalkEntries(const std::vector<MetadataEntry>& entries, Span span, int depth)
{
    for (const MetadataEntry& entry : entries) {
        RequireInside(entry, span);
        if (depth < kNestingWalked)
            WalkEntries(NestedEntries(entry), span, depth + 1);
    }
}

// The parsers take 512 bytes and a region by contract: exact-size heap copies let
// AddressSanitizer catch a read past either.
void FuzzBootSector(const std::uint8_t* data, std::size_t size)
{
    if (size < kBootSectorSize)
        return;
    const std::vector<std::uint8_t> sector(data, data + kBootSectorSize);
    (void)ParseVolumeHeader(sector.data());
    (void)BootSectorVolumeSize(sector.data());
    (void)BootSectorBytesPerSector(sector.data());
    // The metadata the header names is looked for in the same input, as if it were the volume.
    const std::vector<std::uint8_t> volume(data, data + size);
    const VolumeReader read = [&volume](std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
        if (offset >= volume.size())
            return std::size_t{0};
        const std::size_t n = std::min<std::size_t>(count, volume.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, volume.data() + offset, n);
        return n;
    };
    (void)RecogniseVolumeHeader(sector.data(), read);
    // As the decryption form asks it: from the header, or from a copy where the header is gone;
    // the copy's place is taken from the input too.
    (void)VolumeHasClearKeyProtector(read, Le32(data + 504) % size);
}

void FuzzMetadataBlock(std::vector<std::uint8_t> region)
{
    const std::size_t regionSize = region.size();
    std::optional<FveBlock> block = FveBlock::Parse(std::move(region));
    if (!block)
        return;
    // The block keeps the region's buffer: metadata entries must lie in the CRC-covered bytes,
    // the validation hash entry after them.
    const std::uint8_t* begin = block->Covered();
    const std::uint8_t* coveredEnd = begin + block->CoveredSize();
    WalkEntries(block->Entries(), {begin, coveredEnd}, 0);
    if (const std::optional<MetadataEntry> hash = block->ValidationHashEntry())
        RequireInside(*hash, {coveredEnd, begin + regionSize});

    (void)HasClearKeyProtector(*block);
    // Only a clear-key protector: a password would run the million-round key stretch.
    std::vector<FveBlock> copies;
    copies.push_back(std::move(*block));
    VolumeKeys keys;
    (void)UnlockVolume(copies, Credentials{}, &keys);
}

// Writes the CRC-32 that the validation block at (u16 at +8) x 16 would need; false when the
// size field points outside the region or the CRC-32 already matched.
bool MatchValidationCrc(std::vector<std::uint8_t>* region)
{
    constexpr std::size_t kValidationSize = 8;  // int16 -covered, u16 version, u32 CRC-32
    if (region->size() < 10)
        return false;
    const std::size_t covered = static_cast<std::size_t>(Le16(region->data() + 8)) * 16;
    if (covered > region->size() || region->size() - covered < kValidationSize)
        return false;
    const std::uint32_t crc = Crc32(region->data(), covered);
    std::uint8_t* field = region->data() + covered + 4;
    if (Le32(field) == crc)
        return false;
    for (int i = 0; i < 4; ++i)
        field[i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzBootSector(data, size);
    const std::size_t regionSize = size < kMetadataRegionSize ? size : kMetadataRegionSize;
    std::vector<std::uint8_t> region(data, data + regionSize);
    std::vector<std::uint8_t> matched = region;
    FuzzMetadataBlock(std::move(region));
    if (MatchValidationCrc(&matched))
        FuzzMetadataBlock(std::move(matched));
    return 0;
}
