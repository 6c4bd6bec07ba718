/*
 * Works out the byte size of a file system from its decrypted boot sector. It requires the 0x55AA
 * signature, a jump opcode and a power-of-two bytes-per-sector from 512 to 4096, then reads the
 * NTFS or FAT sector count. It returns 0 for anything else or on overflow.
 */
#include "boot_sector.h"

#include "little_endian.h"

#include <cstring>

namespace kb::bitlocker {

namespace {

bool IsPowerOfTwo(std::uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

std::uint64_t Multiply(std::uint64_t sectors, std::uint32_t bytesPerSector)
{
    // 0 already means no size, so a product past UINT64_MAX reads as no boot sector rather than
    // wrapping.
    return sectors > UINT64_MAX / bytesPerSector ? 0 : sectors * bytesPerSector;
}

}  // namespace

std::uint64_t BootSectorVolumeSize(const std::uint8_t* sector)
{
    if (sector[0x1FE] != 0x55 || sector[0x1FF] != 0xAA)
        return 0;
    if (sector[0] != 0xEB && sector[0] != 0xE9)
        return 0;
    const std::uint32_t bytesPerSector = Le16(sector + 0x0B);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !IsPowerOfTwo(bytesPerSector))
        return 0;

    if (std::memcmp(sector + 3, "NTFS    ", 8) == 0) {
        const std::uint64_t total = Le64(sector + 0x28);
        // The +1 counts the backup boot sector: 0x1FFFFF sectors of 512 bytes give 0x200000 * 512
        // = 1 GiB. UINT64_MAX is refused because adding 1 would wrap to 0.
        return total == UINT64_MAX ? 0 : Multiply(total + 1, bytesPerSector);
    }
    const std::uint8_t sectorsPerCluster = sector[0x0D];
    const std::uint16_t reservedSectors = Le16(sector + 0x0E);
    const std::uint8_t fatCount = sector[0x10];
    if (!IsPowerOfTwo(sectorsPerCluster) || reservedSectors == 0 || fatCount == 0 || fatCount > 2)
        return 0;
    const std::uint16_t total16 = Le16(sector + 0x13);
    return Multiply(total16 != 0 ? total16 : Le32(sector + 0x20), bytesPerSector);
}

}  // namespace kb::bitlocker
