#include "mount/file_system_kind.h"

#include <cstring>

namespace kb::mount {

namespace {

bool At(const std::uint8_t* bytes, std::size_t offset, const char* text)
{
    return std::memcmp(bytes + offset, text, std::strlen(text)) == 0;
}

}  // namespace

FileSystemKind DetectFileSystem(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 512)
        return FileSystemKind::Unknown;
    // The OEM name says NTFS and exFAT; FAT names its kind in the extended boot record (at 54 for
    // FAT12/16, at 82 for FAT32) and ends the sector with 55 AA.
    if (At(bytes, 3, "NTFS    "))
        return FileSystemKind::Ntfs;
    if (At(bytes, 3, "EXFAT   "))
        return FileSystemKind::Exfat;
    if (bytes[510] == 0x55 && bytes[511] == 0xAA && (At(bytes, 54, "FAT1") || At(bytes, 82, "FAT32   ")))
        return FileSystemKind::Fat;
    return FileSystemKind::Unknown;
}

std::string DisplayName(FileSystemKind kind)
{
    switch (kind) {
    case FileSystemKind::Ntfs: return "NTFS";
    case FileSystemKind::Fat: return "FAT";
    case FileSystemKind::Exfat: return "exFAT";
    case FileSystemKind::Unknown: break;
    }
    return {};
}

std::string KeyName(FileSystemKind kind)
{
    switch (kind) {
    case FileSystemKind::Ntfs: return "ntfs";
    case FileSystemKind::Fat: return "fat";
    case FileSystemKind::Exfat: return "exfat";
    case FileSystemKind::Unknown: break;
    }
    return {};
}

}  // namespace kb::mount
