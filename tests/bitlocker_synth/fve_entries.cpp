/*
 * Serialises FVE metadata entries and their values with ByteBuilder. Entry wraps a value in an
 * 8-byte header holding the size, entry type, value type and version. The *Value helpers lay out
 * each kind of value and nest already-built entries as raw bytes. NonceCounter yields CCM nonces,
 * and CcmValue stores the nonce ahead of the wrapped payload.
 */
#include "fve_entries.h"

#include <stdexcept>

namespace kb::synth {

Bytes Entry(std::uint16_t entryType, std::uint16_t valueType, const Bytes& value, std::uint16_t version)
{
    // The size field counts the header too, so a 24-byte value gives 32. Values over 65527 bytes
    // throw.
    if (value.size() + 8 > 0xFFFF)
        throw std::length_error("entry too large for its u16 size field");
    ByteBuilder b;
    b.U16(static_cast<std::uint16_t>(8 + value.size())).U16(entryType).U16(valueType).U16(version).Append(value);
    return b.Get();
}

Bytes KeyPayload(std::uint32_t flags, const Bytes& key)
{
    return Entry(entry_type::kProperty, value_type::kKey, KeyValue(flags, key), 0);
}

Bytes KeyValue(std::uint32_t flags, const Bytes& key)
{
    return ByteBuilder().U32(flags).Append(key).Get();
}

Bytes StringValue(const std::u16string& text)
{
    return ByteBuilder().Utf16z(text).Get();
}

Bytes StretchKeyValue(std::uint32_t method, const Salt& salt, const Bytes& nestedEntries)
{
    return ByteBuilder().U32(method).Append(salt.data(), salt.size()).Append(nestedEntries).Get();
}

Bytes VmkValue(const Guid& id, std::uint64_t filetime, std::uint16_t protectionType, const Bytes& nestedEntries)
{
    // The layout is a 16-byte id, a u64 filetime, a zero u16, then the protection type.
    return ByteBuilder().Append(id.data(), id.size()).U64(filetime).U16(0).U16(protectionType).Append(nestedEntries).Get();
}

Bytes OffsetAndSizeValue(std::uint64_t offset, std::uint64_t size)
{
    return ByteBuilder().U64(offset).U64(size).Get();
}

Bytes UseKeyValue(std::uint16_t method, const Bytes& nestedEntries)
{
    return ByteBuilder().U16(method).U16(0).Append(nestedEntries).Get();
}

Bytes ExternalKeyValue(const Guid& id, std::uint64_t filetime, const Bytes& nestedEntries)
{
    return ByteBuilder().Append(id.data(), id.size()).U64(filetime).Append(nestedEntries).Get();
}

Nonce NonceCounter::Take()
{
    // A nonce is the 8-byte little-endian filetime followed by the low 4 bytes of the counter. The
    // counter advances on every Take, so successive nonces from one counter differ.
    Nonce nonce{};
    for (int i = 0; i < 8; ++i)
        nonce[i] = static_cast<std::uint8_t>(m_filetime >> (8 * i));
    for (int i = 0; i < 4; ++i)
        nonce[8 + i] = static_cast<std::uint8_t>(m_next >> (8 * i));
    ++m_next;
    return nonce;
}

Bytes CcmValue(const Key256& wrappingKey, const Nonce& nonce, const Bytes& payload)
{
    // The stored layout is the 12-byte nonce, then the 16-byte tag, then the ciphertext.
    return ByteBuilder().Append(nonce.data(), nonce.size()).Append(CcmWrap(wrappingKey, nonce, payload)).Get();
}

}  // namespace kb::synth
