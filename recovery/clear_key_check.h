#pragma once
#include <cstdint>
#include <string>

namespace kb::recovery {

// Whether the BitLocker volume at a byte offset of a source (a disk name such as
// \\.\PHYSICALDRIVE0, a device or an image file) carries a clear-key protector, so that the
// decryption library opens it without a key. False when the source cannot be opened or read, or
// holds no BitLocker volume with intact metadata there. Reads the header and one metadata copy.
bool HasClearKeyAt(const std::string& source, std::uint64_t offset);

}  // namespace kb::recovery
