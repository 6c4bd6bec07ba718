#pragma once
#include <array>
#include <cstdint>
#include <vector>

// The smallest BitLocker structures that recognition accepts: volume headers of the three forms
// and an FVE metadata block, with the entries a test gives it, whose sizes and CRC-32 check out.
namespace fve_fixture {

using Bytes = std::vector<std::uint8_t>;
using Offsets = std::array<std::uint64_t, 3>;

// EB 58 90 "-FVE-FS-" with the identifier GUID at 0xA0 and the metadata offsets at 0xB0.
Bytes Windows7Header(const Offsets& metadataOffsets, std::uint16_t bytesPerSector = 512);
// EB 58 90 "MSWIN4.1", a FAT32 boot sector whose total (0x20) is the volume's, with the GUID at
// 0x1A8 and the metadata offsets at 0x1B8.
Bytes ToGoHeader(std::uint32_t totalSectors, const Offsets& metadataOffsets);
// EB 52 90 "-FVE-FS-": NTFS fields, total sectors at 0x28, one sector per cluster, the first
// metadata block's cluster at 0x38.
Bytes VistaHeader(std::uint64_t totalSectors, std::uint64_t metadataCluster);

// A metadata block that lists its three copies; version 2 (1 for Vista). The entries follow the
// metadata header as given, counted in its size and covered by the CRC-32.
struct Block {
    Offsets copies{};
    std::uint64_t volumeSize = 0;
    std::uint32_t relocatedSectors = 16;
    std::uint64_t relocatedOffset = 0;
    std::uint16_t version = 2;
    std::uint16_t state = 4;                  // +12 and +14
    std::array<std::uint8_t, 16> volumeGuid{};  // metadata header +16
    std::uint16_t method = 0;                 // metadata header +36
    std::uint64_t created = 0;                // metadata header +40, FILETIME
    Bytes entries{};
};
Bytes MetadataBlock(const Block& block);

}  // namespace fve_fixture
