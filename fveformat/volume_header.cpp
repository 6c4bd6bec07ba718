/*
 * Recognises sector 0 of a BitLocker volume in one of three forms and reports where its metadata
 * copies lie. After the shared 55 AA and sector-size checks, the jump bytes and OEM name pick the
 * form. The two newer forms also need the identifier GUID and store three offsets, while Vista
 * gives one offset computed from a cluster number.
 */
#include "fveformat/volume_header.h"

#include "fveformat/boot_sector.h"
#include "base/little_endian.h"

#include <cstring>

namespace kb::bitlocker {

namespace {

constexpr std::uint8_t kJumpWindows7[3] = {0xEB, 0x58, 0x90};
constexpr std::uint8_t kJumpVista[3] = {0xEB, 0x52, 0x90};
constexpr char kFveOem[8] = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-'};
constexpr char kToGoOem[8] = {'M', 'S', 'W', 'I', 'N', '4', '.', '1'};

// 4967D63B-2E29-4AD8-8399-F6A339E3D001 on normal volumes; 92A84D3B-DD80-4D0E-9E4E-B1E3284EAED8
// on volumes caught in the middle of a conversion.
constexpr std::uint8_t kIdentifier[16] = {0x3B, 0xD6, 0x67, 0x49, 0x29, 0x2E, 0xD8, 0x4A,
                                          0x83, 0x99, 0xF6, 0xA3, 0x39, 0xE3, 0xD0, 0x01};
constexpr std::uint8_t kConversionIdentifier[16] = {0x3B, 0x4D, 0xA8, 0x92, 0x80, 0xDD, 0x0E, 0x4D,
                                                    0x9E, 0x4E, 0xB1, 0xE3, 0x28, 0x4E, 0xAE, 0xD8};

bool Matches(const std::uint8_t* sector, std::size_t offset, const void* bytes, std::size_t n)
{
    return std::memcmp(sector + offset, bytes, n) == 0;
}

bool HasIdentifier(const std::uint8_t* sector, std::size_t at)
{
    return Matches(sector, at, kIdentifier, 16) || Matches(sector, at, kConversionIdentifier, 16);
}

void ReadOffsets(const std::uint8_t* sector, std::size_t at, VolumeHeader* header)
{
    for (std::size_t i = 0; i < 3; ++i)
        header->metadataOffsets[i] = Le64(sector + at + 8 * i);
}

}  // namespace

std::optional<VolumeHeader> ParseVolumeHeader(const std::uint8_t* sector)
{
    if (sector[0x1FE] != 0x55 || sector[0x1FF] != 0xAA)
        return std::nullopt;
    VolumeHeader header;
    header.bytesPerSector = Le16(sector + 0x0B);
    if (!IsValidSectorSize(header.bytesPerSector))
        return std::nullopt;

    // The Windows 7 and To Go forms share a jump; they differ by OEM name and by where the
    // identifier and the offsets sit.
    if (Matches(sector, 0, kJumpWindows7, 3) && Matches(sector, 3, kFveOem, 8) && HasIdentifier(sector, 0xA0)) {
        header.form = VolumeForm::Windows7;
        ReadOffsets(sector, 0xB0, &header);
        return header;
    }
    if (Matches(sector, 0, kJumpWindows7, 3) && Matches(sector, 3, kToGoOem, 8) && HasIdentifier(sector, 0x1A8)) {
        header.form = VolumeForm::ToGo;
        ReadOffsets(sector, 0x1B8, &header);
        // This size is 0 when the sector does not read as a FAT boot sector, and the header is
        // still accepted.
        header.headerVolumeSize = BootSectorVolumeSize(sector);
        return header;
    }
    if (Matches(sector, 0, kJumpVista, 3) && Matches(sector, 3, kFveOem, 8)) {
        header.form = VolumeForm::Vista;
        const std::uint64_t cluster = Le64(sector + 0x38);
        // Sectors per cluster (0x0D) times bytes per sector. Example: cluster 0x40000 with 8
        // sectors of 512 bytes gives 0x40000 x 4096 = 0x40000000. A zero factor, or a product past
        // 2^64, rejects the sector.
        const std::uint64_t clusterBytes = static_cast<std::uint64_t>(sector[0x0D]) * header.bytesPerSector;
        if (clusterBytes == 0 || cluster > UINT64_MAX / clusterBytes)
            return std::nullopt;
        header.metadataOffsets[0] = cluster * clusterBytes;
        header.headerVolumeSize = NtfsVolumeSize(sector);
        // Unlike To Go, a Vista header without a valid NTFS size is rejected.
        if (header.headerVolumeSize == 0)
            return std::nullopt;
        return header;
    }
    return std::nullopt;
}

}  // namespace kb::bitlocker
