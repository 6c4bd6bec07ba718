/*
 * Serialises a startup-key file: an inner list holding the key's name and key is wrapped into an
 * external-key entry, a volume-GUID entry follows, and a 48-byte header in front records the size
 * of the whole file.
 */
#include "startup_key_file.h"

#include <fstream>
#include <stdexcept>

namespace kb::synth {

namespace {

constexpr std::uint32_t kHeaderSize = 48;
constexpr std::uint64_t kFiletime = 0x01D5323C4A5B6C7Dull;
constexpr std::uint16_t kVolumeGuidEntry = 0x0019;
constexpr std::uint16_t kGuidValue = 0x0017;

}  // namespace

Bytes StartupKeyFileBytes(const Key256& key, const Guid& keyId, const Guid& volumeGuid)
{
    ByteBuilder nested;
    nested.Append(Entry(entry_type::kProperty, value_type::kString, StringValue(u"ExternalKey")));
    nested.Append(Entry(entry_type::kProperty, value_type::kKey, KeyValue(key_flags::kStartupKey, Bytes(key.begin(), key.end()))));
    ByteBuilder entries;
    entries.Append(Entry(entry_type::kStartupKey, value_type::kExternalKey, ExternalKeyValue(keyId, kFiletime, nested.Get())));
    entries.Append(Entry(kVolumeGuidEntry, kGuidValue, Bytes(volumeGuid.begin(), volumeGuid.end())));
    // The header's size fields count the header plus every entry, so the entries must be built
    // before the header.
    const auto size = static_cast<std::uint32_t>(kHeaderSize + entries.Size());
    ByteBuilder file;
    file.U32(size).U32(1).U32(kHeaderSize).U32(size);
    file.Append(keyId.data(), keyId.size());
    // After the key ID come a 1, two zero 16-bit fields and the same FILETIME as in the
    // external-key entry.
    file.U32(1).U16(0).U16(0).U64(kFiletime);
    file.Append(entries.Get());
    return file.Get();
}

void WriteStartupKeyFile(const std::string& path, const Key256& key, const Guid& keyId, const Guid& volumeGuid)
{
    const Bytes bytes = StartupKeyFileBytes(key, keyId, volumeGuid);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a file that failed to open and a write that failed both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace kb::synth
