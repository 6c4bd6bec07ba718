#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kb::synth {

using Bytes = std::vector<std::uint8_t>;

// Appends little-endian fields to a growing byte string, the way FVE structures are laid out.
class ByteBuilder
{
public:
    ByteBuilder& U16(std::uint16_t v);
    ByteBuilder& U32(std::uint32_t v);
    ByteBuilder& U64(std::uint64_t v);
    ByteBuilder& Append(const std::uint8_t* data, std::size_t size);
    ByteBuilder& Append(const Bytes& bytes) { return Append(bytes.data(), bytes.size()); }
    ByteBuilder& Ascii(const std::string& text);
    // UTF-16LE code units followed by a NUL unit.
    ByteBuilder& Utf16z(const std::u16string& text);

    std::size_t Size() const { return m_bytes.size(); }
    const Bytes& Get() const { return m_bytes; }

private:
    Bytes m_bytes;
};

}  // namespace kb::synth
