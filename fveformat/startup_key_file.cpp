/*
 * Checks a startup-key file's metadata header, then returns the first startup-key entry whose
 * nested key entry has the expected flags and size. The key pointer aims into the caller's buffer,
 * which must outlive the result.
 */
#include "fveformat/startup_key_file.h"

#include "base/little_endian.h"
#include "fveformat/metadata_entries.h"

#include <algorithm>

namespace kb::bitlocker {

namespace {

constexpr std::size_t kHeaderSize = 48;
constexpr std::uint32_t kHeaderVersion = 1;
constexpr std::size_t kKeyIdAt = 16;
constexpr std::uint32_t kStartupKeyFlags = 0x2002;

}  // namespace

std::optional<StartupKeyFile> ParseStartupKeyFile(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < kHeaderSize || size > kStartupKeyFileLimit)
        return std::nullopt;
    const std::size_t metadataSize = Le32(data);
    // The metadata size at +0 must cover the 48-byte header, fit in the file and equal its copy at
    // +12; the version at +4 must be 1.
    if (metadataSize < kHeaderSize || metadataSize > size || Le32(data + 4) != kHeaderVersion ||
        Le32(data + 8) != kHeaderSize || Le32(data + 12) != metadataSize)
        return std::nullopt;
    StartupKeyFile file;
    std::copy(data + kKeyIdAt, data + kKeyIdAt + file.keyId.size(), file.keyId.begin());
    for (const MetadataEntry& entry : ParseEntries(data + kHeaderSize, metadataSize - kHeaderSize)) {
        if (entry.entryType != kEntryStartupKey || entry.valueType != kValueExternalKey)
            continue;
        for (const MetadataEntry& nested : NestedEntries(entry)) {
            // A key entry's value is a u32 flags word followed by the 32 key bytes, so its size
            // must be 36.
            if (nested.valueType == kValueKey && nested.valueSize == 4 + kStartupKeySize &&
                Le32(nested.value) == kStartupKeyFlags) {
                file.key = nested.value + 4;
                return file;
            }
        }
    }
    return std::nullopt;
}

}  // namespace kb::bitlocker
