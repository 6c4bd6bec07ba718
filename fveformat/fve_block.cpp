/*
 * Validates and reads the metadata copies of a BitLocker volume. ParseMetadataBlockHeader looks at
 * a copy's first sector to learn its offsets and sizes before the whole region is read.
 * FveBlock::Parse then checks the full region's signature, size fields and CRC-32 and keeps the
 * bytes. Every accessor reads its field straight from those bytes at a fixed offset. Entries and
 * ValidationHashEntry pass the metadata and the area after the validation block to ParseEntries,
 * whose results point into the block's own buffer, so they stay usable only while that FveBlock
 * lives.
 */
#include "fveformat/fve_block.h"

#include "base/crc32.h"
#include "base/little_endian.h"

#include <cstring>

namespace kb::bitlocker {

namespace {

constexpr char kSignature[8] = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-'};
constexpr std::size_t kBlockHeaderSize = 64;
constexpr std::size_t kMetadataHeaderSize = 48;
constexpr std::size_t kValidationSize = 8;  // int16 -covered, u16 version, u32 CRC-32

}  // namespace

std::optional<MetadataBlockHeader> ParseMetadataBlockHeader(const std::uint8_t* sector)
{
    constexpr std::uint16_t kWindows7Version = 2;
    // Only version 2 passes here, unlike Parse, which also accepts Vista's version 1.
    if (std::memcmp(sector, kSignature, sizeof kSignature) != 0 || Le16(sector + 10) != kWindows7Version)
        return std::nullopt;
    const std::uint8_t* metadata = sector + kBlockHeaderSize;
    // The metadata header starts at +64: its header-size field (+72) must be 48, and its two
    // metadata size fields (+64, +76) must agree.
    if (Le32(metadata + 8) != kMetadataHeaderSize || Le32(metadata) != Le32(metadata + 12))
        return std::nullopt;
    MetadataBlockHeader header;
    header.volumeSize = Le64(sector + 16);
    header.relocatedSectors = Le32(sector + 28);
    for (int k = 0; k < 3; ++k)
        header.copyOffsets[k] = Le64(sector + 32 + 8 * k);
    header.relocatedOffset = Le64(sector + 56);
    std::memcpy(header.volumeGuid.data(), metadata + 16, header.volumeGuid.size());
    return header;
}

FveBlock::FveBlock(std::vector<std::uint8_t> bytes, std::size_t covered, std::size_t metadataSize)
    : m_bytes(std::move(bytes)), m_covered(covered), m_metadataSize(metadataSize)
{
}

std::optional<FveBlock> FveBlock::Parse(std::vector<std::uint8_t> region)
{
    // Both fixed headers must be present before any field of them is read.
    if (region.size() < kBlockHeaderSize + kMetadataHeaderSize)
        return std::nullopt;
    const std::uint8_t* b = region.data();
    if (std::memcmp(b, kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    const std::uint16_t version = Le16(b + 10);
    if (version != 1 && version != 2)
        return std::nullopt;

    // The covered size is stored in 16-byte units: a stored 0x40 means 1024 bytes.
    const std::size_t covered = static_cast<std::size_t>(Le16(b + 8)) * 16;
    const std::size_t metadataSize = Le32(b + kBlockHeaderSize);
    const std::size_t headerSize = Le32(b + kBlockHeaderSize + 8);
    if (headerSize != kMetadataHeaderSize || metadataSize < kMetadataHeaderSize)
        return std::nullopt;
    // The covered bytes must span the block header and all the metadata, fit in the region, and
    // leave room for the 8-byte validation block after them, whose u32 at +4 holds the CRC-32
    // checked next.
    if (covered < kBlockHeaderSize + metadataSize || covered > region.size() ||
        region.size() - covered < kValidationSize)
        return std::nullopt;
    if (Le32(b + covered + 4) != Crc32(b, covered))
        return std::nullopt;
    return FveBlock(std::move(region), covered, metadataSize);
}

std::uint16_t FveBlock::Version() const { return Le16(m_bytes.data() + 10); }
std::uint16_t FveBlock::CurrentState() const { return Le16(m_bytes.data() + 12); }
std::uint16_t FveBlock::NextState() const { return Le16(m_bytes.data() + 14); }
std::uint64_t FveBlock::EncryptedSize() const { return Le64(m_bytes.data() + 16); }
std::uint32_t FveBlock::RelocatedSectors() const { return Le32(m_bytes.data() + 28); }
std::uint64_t FveBlock::CopyOffset(int k) const { return Le64(m_bytes.data() + 32 + 8 * k); }
bool FveBlock::NamesCopyAt(std::uint64_t offset) const
{
    for (int k = 0; k < 3; ++k)
        if (CopyOffset(k) == offset)
            return true;
    return false;
}

std::uint64_t FveBlock::RelocatedOffset() const { return Le64(m_bytes.data() + 56); }

std::array<std::uint8_t, 16> FveBlock::VolumeGuid() const
{
    std::array<std::uint8_t, 16> guid;
    std::memcpy(guid.data(), m_bytes.data() + kBlockHeaderSize + 16, guid.size());
    return guid;
}

std::uint16_t FveBlock::Method() const { return Le16(m_bytes.data() + kBlockHeaderSize + 36); }
std::uint64_t FveBlock::CreationTime() const { return Le64(m_bytes.data() + kBlockHeaderSize + 40); }

std::vector<MetadataEntry> FveBlock::Entries() const
{
    const std::size_t start = kBlockHeaderSize + kMetadataHeaderSize;
    // The metadata size counts its own 48-byte header, so the entries take metadataSize - 48
    // bytes. Parse ensured metadataSize >= 48 and that these bytes lie inside the covered range.
    return ParseEntries(m_bytes.data() + start, kBlockHeaderSize + m_metadataSize - start);
}

std::optional<MetadataEntry> FveBlock::ValidationHashEntry() const
{
    // The validation block sits right after the covered bytes, and the entries after it run to the
    // end of the read region; only a first entry of AES-CCM type is returned.
    const std::size_t start = m_covered + kValidationSize;
    const std::vector<MetadataEntry> entries = ParseEntries(m_bytes.data() + start, m_bytes.size() - start);
    if (entries.empty() || entries.front().valueType != kValueAesCcm)
        return std::nullopt;
    return entries.front();
}

}  // namespace kb::bitlocker
