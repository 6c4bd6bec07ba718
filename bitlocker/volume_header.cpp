/*
 * Recognises sector 0 of a BitLocker volume by its boot signature, sector size, jump bytes and OEM
 * text, and fills a VolumeHeader with where the metadata lies. Windows 7 and To Go headers carry
 * their three metadata offsets at fixed places in the sector. A Vista header gives only a cluster
 * number, which is turned into a byte offset, and the volume size. Any other sector gives nullopt.
 */
#include "volume_header.h"

#include "little_endian.h"

#include <cstring>

namespace kb::bitlocker {

namespace {

constexpr std::uint8_t kJumpWindows7[3] = {0xEB, 0x58, 0x90};
constexpr std::uint8_t kJumpVista[3] = {0xEB, 0x52, 0x90};
constexpr char kFveOem[8] = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-'};
constexpr char kToGoOem[8] = {'M', 'S', 'W', 'I', 'N', '4', '.', '1'};

// Compares n bytes of the sector starting at offset; callers keep offset + n inside the 512-byte
// sector.
bool Matches(const std::uint8_t* sector, std::size_t offset, const void* bytes, std::size_t n)
{
    return std::memcmp(sector + offset, bytes, n) == 0;
}

bool ValidSectorSize(std::uint32_t bps)
{
    // Accepts only powers of two from 512 to 4096: 4096 & 4095 is 0 and passes, while 1536 & 1535
    // is 1024 and fails.
    return bps >= 512 && bps <= 4096 && (bps & (bps - 1)) == 0;
}

void ReadOffsets(const std::uint8_t* sector, std::size_t at, VolumeHeader* header)
{
    // Reads three consecutive little-endian u64 values, 8 bytes apart, starting at the given
    // offset.
    for (std::size_t i = 0; i < 3; ++i)
        header->metadataOffsets[i] = Le64(sector + at + 8 * i);
}

}  // namespace

std::optional<VolumeHeader> ParseVolumeHeader(const std::uint8_t* sector)
{
    // The 0x55 0xAA boot signature at the end of the 512-byte sector is checked first; without it
    // no other field is read.
    if (sector[0x1FE] != 0x55 || sector[0x1FF] != 0xAA)
        return std::nullopt;
    VolumeHeader header;
    header.bytesPerSector = Le16(sector + 0x0B);
    if (!ValidSectorSize(header.bytesPerSector))
        return std::nullopt;

    if (Matches(sector, 0, kJumpWindows7, 3) && Matches(sector, 3, kFveOem, 8)) {
        header.form = VolumeForm::Windows7;
        ReadOffsets(sector, 0xB0, &header);
        return header;
    }
    // This form has the same jump bytes as the Windows 7 form, so only the OEM text tells the two
    // apart.
    if (Matches(sector, 0, kJumpWindows7, 3) && Matches(sector, 3, kToGoOem, 8)) {
        header.form = VolumeForm::ToGo;
        ReadOffsets(sector, 0x1B8, &header);
        return header;
    }
    if (Matches(sector, 0, kJumpVista, 3) && Matches(sector, 3, kFveOem, 8)) {
        header.form = VolumeForm::Vista;
        const std::uint64_t cluster = Le64(sector + 0x38);
        const std::uint64_t clusterBytes = static_cast<std::uint64_t>(sector[0x0D]) * header.bytesPerSector;
        const std::uint64_t totalSectors = Le64(sector + 0x28);
        // Both products are checked before they are multiplied, so a huge field gives nullopt and
        // not a wrapped value. For example, 8 sectors per cluster at 512 bytes gives 4096, and
        // cluster 2 then gives offset 8192.
        if (clusterBytes == 0 || cluster > UINT64_MAX / clusterBytes)
            return std::nullopt;
        if (totalSectors > UINT64_MAX / header.bytesPerSector)
            return std::nullopt;
        header.metadataOffsets[0] = cluster * clusterBytes;
        header.vistaVolumeSize = totalSectors * header.bytesPerSector;
        return header;
    }
    return std::nullopt;
}

}  // namespace kb::bitlocker
