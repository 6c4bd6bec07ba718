#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kb::mount {

enum class FileSystemKind { Unknown, Ntfs, Fat, Exfat };

// The file system whose boot sector starts a volume, from its first 512 bytes (fewer: Unknown).
FileSystemKind DetectFileSystem(const std::uint8_t* bytes, std::size_t size);

// How a file system is named to the user ("NTFS") and to scripts ("ntfs"); empty for Unknown.
std::string DisplayName(FileSystemKind kind);
std::string KeyName(FileSystemKind kind);

}  // namespace kb::mount
