/*
 * Walks the type-length entries of FVE metadata. ParseEntries splits a byte range into entries
 * that point back into that range. NestedEntries parses a value again past the fixed prefix of its
 * value type, and VmkProtection and VmkGuid read fields out of a VMK entry's prefix.
 */
#include "fveformat/metadata_entries.h"

#include "base/little_endian.h"

#include <algorithm>

namespace kb::bitlocker {

namespace {

// Bytes in front of the nested entries, per value type.
std::size_t NestedPrefix(std::uint16_t valueType)
{
    switch (valueType) {
    case kValueStretchKey: return 4 + 16;       // u32 method, 16-byte salt
    case kValueUseKey: return 2 + 2;            // u16 method, u16 0
    case kValueVmk: return 16 + 8 + 2 + 2;      // GUID, FILETIME, u16, u16 protection type
    case kValueExternalKey: return 16 + 8;      // GUID, FILETIME
    // A prefix of 0 marks a value type with no nested entries, and NestedEntries returns nothing
    // for it.
    default: return 0;
    }
}

}  // namespace

std::vector<MetadataEntry> ParseEntries(const std::uint8_t* data, std::size_t size)
{
    std::vector<MetadataEntry> entries;
    std::size_t pos = 0;
    // The unsigned subtraction cannot wrap, because pos only grows by an entrySize no larger than
    // size - pos. Example: size 20 with a first entry of size 12 gives one entry with 4 value
    // bytes, then 8 bytes remain for the next header. A size below 8 would make no progress, so it
    // ends the walk.
    while (size - pos >= kEntryHeaderSize) {
        const std::size_t entrySize = Le16(data + pos);
        if (entrySize < kEntryHeaderSize || entrySize > size - pos)
            break;
        MetadataEntry entry;
        entry.entryType = Le16(data + pos + 2);
        entry.valueType = Le16(data + pos + 4);
        entry.value = data + pos + kEntryHeaderSize;
        entry.valueSize = entrySize - kEntryHeaderSize;
        entries.push_back(entry);
        pos += entrySize;
    }
    return entries;
}

std::vector<MetadataEntry> NestedEntries(const MetadataEntry& entry)
{
    const std::size_t prefix = NestedPrefix(entry.valueType);
    if (prefix == 0 || entry.valueSize < prefix)
        return {};
    return ParseEntries(entry.value + prefix, entry.valueSize - prefix);
}

std::optional<std::array<std::uint8_t, 16>> VmkGuid(const MetadataEntry& entry)
{
    // VmkProtection has checked the 28-byte VMK prefix, so the 16 GUID bytes copied below are in
    // range.
    if (!VmkProtection(entry))
        return std::nullopt;
    std::array<std::uint8_t, 16> guid{};
    std::copy(entry.value, entry.value + guid.size(), guid.begin());
    return guid;
}

std::optional<std::uint16_t> VmkProtection(const MetadataEntry& entry)
{
    constexpr std::size_t kProtectionAt = 16 + 8 + 2;  // after the GUID, the FILETIME and a u16
    if (entry.entryType != kEntryVmk || entry.valueType != kValueVmk || entry.valueSize < NestedPrefix(kValueVmk))
        return std::nullopt;
    return Le16(entry.value + kProtectionAt);
}

}  // namespace kb::bitlocker
