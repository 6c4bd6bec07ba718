#include "fveformat/boot_sector.h"

#include "base/little_endian.h"

#include <cstring>

namespace kb::bitlocker {

namespace {

bool IsPowerOfTwo(std::uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

std::uint64_t Multiply(std::uint64_t sectors, std::uint32_t bytesPerSector)
{
    return sectors > UINT64_MAX / bytesPerSector ? 0 : sectors * bytesPerSector;
}

bool HasBootSignatureAndJump(const std::uint8_t* sector)
{
    const bool shortJump = sector[0] == 0xEB && sector[2] == 0x90;
    return sector[0x1FE] == 0x55 && sector[0x1FF] == 0xAA && (shortJump || sector[0] == 0xE9);
}

}  // namespace

bool IsValidSectorSize(std::uint32_t bytesPerSector)
{
    return bytesPerSector >= 512 && bytesPerSector <= 4096 && IsPowerOfTwo(bytesPerSector);
}

std::uint64_t NtfsVolumeSize(const std::uint8_t* sector)
{
    const std::uint32_t bytesPerSector = Le16(sector + 0x0B);
    const std::uint64_t total = Le64(sector + 0x28);
    if (!IsValidSectorSize(bytesPerSector) || total == UINT64_MAX)
        return 0;
    return Multiply(total + 1, bytesPerSector);
}

std::uint64_t BootSectorVolumeSize(const std::uint8_t* sector)
{
    if (sector[0x1FE] != 0x55 || sector[0x1FF] != 0xAA)
        return 0;
    if (sector[0] != 0xEB && sector[0] != 0xE9)
        return 0;
    const std::uint32_t bytesPerSector = Le16(sector + 0x0B);
    if (!IsValidSectorSize(bytesPerSector))
        return 0;

    if (std::memcmp(sector + 3, "NTFS    ", 8) == 0)
        return NtfsVolumeSize(sector);
    const std::uint8_t sectorsPerCluster = sector[0x0D];
    const std::uint16_t reservedSectors = Le16(sector + 0x0E);
    const std::uint8_t fatCount = sector[0x10];
    if (!IsPowerOfTwo(sectorsPerCluster) || reservedSectors == 0 || fatCount == 0 || fatCount > 2)
        return 0;
    const std::uint16_t total16 = Le16(sector + 0x13);
    return Multiply(total16 != 0 ? total16 : Le32(sector + 0x20), bytesPerSector);
}

std::uint32_t BootSectorBytesPerSector(const std::uint8_t* sector)
{
    // ReFS: no jump and no 55 AA; "ReFS" at 3, "FSRS" at 0x10, u32 bytes per sector at 0x20.
    if (std::memcmp(sector + 3, "ReFS\0\0\0\0", 8) == 0 && std::memcmp(sector + 0x10, "FSRS", 4) == 0) {
        const std::uint32_t bytesPerSector = Le32(sector + 0x20);
        return IsValidSectorSize(bytesPerSector) ? bytesPerSector : 0;
    }
    if (!HasBootSignatureAndJump(sector))
        return 0;
    // exFAT leaves the FAT field zero and keeps log2 of the sector size at 0x6C.
    if (std::memcmp(sector + 3, "EXFAT   ", 8) == 0)
        return sector[0x6C] >= 9 && sector[0x6C] <= 12 ? 1u << sector[0x6C] : 0;
    const std::uint32_t bytesPerSector = Le16(sector + 0x0B);
    return IsValidSectorSize(bytesPerSector) ? bytesPerSector : 0;
}

}  // namespace kb::bitlocker
