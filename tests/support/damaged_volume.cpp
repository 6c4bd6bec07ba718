#include "damaged_volume.h"

#include "fveformat/volume_header.h"

#include <cstring>
#include <optional>

std::array<std::uint64_t, 3> PlaceDamagedVolume(DiskFolder& folder, unsigned n, std::uint64_t startSector,
                                                const std::string& volumeImage, const VolumeDamage& damage)
{
    const std::uint64_t start = startSector * 512;
    folder.CopyFileInto(n, start, volumeImage);
    const std::vector<std::uint8_t> header = folder.ReadAt(n, start, 512);
    const std::optional<kb::bitlocker::VolumeHeader> parsed = kb::bitlocker::ParseVolumeHeader(header.data());
    const std::array<std::uint64_t, 3> copies = parsed ? parsed->metadataOffsets : std::array<std::uint64_t, 3>{};

    if (damage.zeroFirstMiB) {
        folder.WriteAt(n, start, std::vector<std::uint8_t>(1 << 20, 0));
    } else {
        std::vector<std::uint8_t> head(16 * 512, 0);
        std::memcpy(head.data(), "\xEB\x52\x90NTFS    ", 11);
        head[0x0C] = 0x02;  // 512 bytes per sector
        head[0x0D] = 0x08;
        head[0x15] = 0xF8;
        head[0x28] = 0xFF;  // total sectors: not this volume's, as after a format of another size
        head[0x1FE] = 0x55;
        head[0x1FF] = 0xAA;
        folder.WriteAt(n, start, head);
    }
    for (const int k : damage.zeroedCopies)
        folder.WriteAt(n, start + copies[static_cast<std::size_t>(k)], std::vector<std::uint8_t>(0x10000, 0));
    return copies;
}
