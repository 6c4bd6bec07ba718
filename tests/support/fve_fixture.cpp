/*
 * Builds byte images of BitLocker volume headers and FVE metadata blocks. Each header starts from
 * Boot: a signed sector with its jump and OEM bytes, bytes per sector and one sector per cluster.
 * The form's own fields are then written at fixed offsets. The Windows 7 and To Go forms also
 * carry the identifier and three metadata offsets through PutOffsets. MetadataBlock lays out the
 * block header, the metadata header and the entries, then appends a validation record whose CRC-32
 * covers every byte before it.
 */
#include "fve_fixture.h"

#include "disk_folder.h"
#include "base/crc32.h"

#include <algorithm>
#include <cstring>

namespace fve_fixture {

namespace {

// The 16 identifier bytes, in on-disk order, that both the Windows 7 and the To Go headers carry.
constexpr std::uint8_t kIdentifier[16] = {0x3B, 0xD6, 0x67, 0x49, 0x29, 0x2E, 0xD8, 0x4A,
                                          0x83, 0x99, 0xF6, 0xA3, 0x39, 0xE3, 0xD0, 0x01};

Bytes Boot(const char* jumpAndOem, std::uint16_t bytesPerSector)
{
    Bytes s = SignedSector();
    // Eleven bytes: three jump bytes and an eight-character OEM name, so callers pass exactly that
    // many.
    std::memcpy(s.data(), jumpAndOem, 11);
    PutLe16(s, 0x0B, bytesPerSector);
    // One sector per cluster.
    s[0x0D] = 1;
    return s;
}

void PutOffsets(Bytes& s, std::size_t at, const Offsets& offsets)
{
    // Three little-endian 64-bit values at at, at + 8 and at + 16.
    for (std::size_t k = 0; k < 3; ++k)
        PutLe64(s, at + 8 * k, offsets[k]);
}

}  // namespace

Bytes Windows7Header(const Offsets& metadataOffsets, std::uint16_t bytesPerSector)
{
    Bytes s = Boot("\xEB\x58\x90-FVE-FS-", bytesPerSector);
    std::memcpy(s.data() + 0xA0, kIdentifier, 16);
    PutOffsets(s, 0xB0, metadataOffsets);
    return s;
}

Bytes ToGoHeader(std::uint32_t totalSectors, const Offsets& metadataOffsets)
{
    Bytes s = Boot("\xEB\x58\x90MSWIN4.1", 512);
    PutLe16(s, 0x0E, 32);  // reserved sectors
    s[0x10] = 2;           // FATs
    PutLe32(s, 0x20, totalSectors);
    std::memcpy(s.data() + 0x52, "FAT32   ", 8);
    std::memcpy(s.data() + 0x1A8, kIdentifier, 16);
    PutOffsets(s, 0x1B8, metadataOffsets);
    return s;
}

Bytes VistaHeader(std::uint64_t totalSectors, std::uint64_t metadataCluster)
{
    Bytes s = Boot("\xEB\x52\x90-FVE-FS-", 512);
    PutLe64(s, 0x28, totalSectors);
    PutLe64(s, 0x38, metadataCluster);
    return s;
}

Bytes MetadataBlock(const Block& block)
{
    // Block header, metadata header and entries, rounded up to 16 bytes; the validation after it.
    const std::uint32_t metadataSize = static_cast<std::uint32_t>(48 + block.entries.size());
    // With 10 entry bytes: metadataSize is 58, and 64 + 58 = 122 rounds up to 128, so the field at
    // 8 holds 8.
    const std::size_t covered = (64 + metadataSize + 15) / 16 * 16;
    // Leaves room for the 8-byte validation record after covered, in whole 512-byte sectors and at
    // least one: 128 + 8 = 136 gives 512.
    Bytes b(std::max<std::size_t>(512, (covered + 8 + 511) / 512 * 512), 0);
    std::memcpy(b.data(), "-FVE-FS-", 8);
    PutLe16(b, 8, covered / 16);
    PutLe16(b, 10, block.version);
    PutLe16(b, 12, block.state);
    // The same state is written at both 12 and 14.
    PutLe16(b, 14, block.state);
    PutLe64(b, 16, block.volumeSize);
    PutLe32(b, 28, block.relocatedSectors);
    PutOffsets(b, 32, block.copies);
    PutLe64(b, 56, block.relocatedOffset);
    PutLe32(b, 64, metadataSize);
    PutLe32(b, 68, 1);
    PutLe32(b, 72, 48);
    PutLe32(b, 76, metadataSize);
    std::copy(block.volumeGuid.begin(), block.volumeGuid.end(), b.begin() + 64 + 16);
    PutLe16(b, 64 + 36, block.method);
    PutLe64(b, 64 + 40, block.created);
    std::copy(block.entries.begin(), block.entries.end(), b.begin() + 64 + 48);
    // Computed in 16 bits: a covered of 128 gives 0xFF80.
    PutLe16(b, covered, static_cast<std::uint16_t>(0x10000 - covered));
    PutLe16(b, covered + 2, 2);
    // The CRC covers bytes 0 to covered - 1, zero padding included. It is written last because
    // every field before it is inside it.
    PutLe32(b, covered + 4, kb::Crc32(b.data(), covered));
    return b;
}

}  // namespace fve_fixture
