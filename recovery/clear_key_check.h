#pragma once
#include <cstdint>
#include <string>

namespace kb::recovery {

// Whether the BitLocker volume at a byte offset of a source (a disk name such as
// \\.\PHYSICALDRIVE0, a device or an image file) carries a clear-key protector, so that the
// decryption library opens it without a key. metadataPosition is the source byte of a metadata
// copy a scan found the volume from (0: none), for a volume whose header is gone. False when the
// source cannot be opened or read, or holds no BitLocker volume with intact metadata there. Reads
// the header and one metadata copy.
bool HasClearKeyAt(const std::string& source, std::uint64_t offset, std::uint64_t metadataPosition = 0);

}  // namespace kb::recovery
