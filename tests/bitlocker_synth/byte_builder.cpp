/*
 * Implements ByteBuilder's appends. Every integer field goes through AppendLe, and each call
 * returns the builder so that fields can be chained.
 */
#include "byte_builder.h"

namespace kb::synth {

namespace {

// Appends the low width bytes of value, least significant first. For example, 0x1234 with width 2
// appends 34 12, and any higher bytes are dropped.
void AppendLe(Bytes& bytes, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

ByteBuilder& ByteBuilder::U16(std::uint16_t v)
{
    AppendLe(m_bytes, v, 2);
    return *this;
}

ByteBuilder& ByteBuilder::U32(std::uint32_t v)
{
    AppendLe(m_bytes, v, 4);
    return *this;
}

ByteBuilder& ByteBuilder::U64(std::uint64_t v)
{
    AppendLe(m_bytes, v, 8);
    return *this;
}

ByteBuilder& ByteBuilder::Append(const std::uint8_t* data, std::size_t size)
{
    m_bytes.insert(m_bytes.end(), data, data + size);
    return *this;
}

ByteBuilder& ByteBuilder::Ascii(const std::string& text)
{
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
}

ByteBuilder& ByteBuilder::Utf16z(const std::u16string& text)
{
    for (char16_t unit : text)
        U16(static_cast<std::uint16_t>(unit));
    // The NUL unit follows the text; surrogate pairs pass through unchanged as two units.
    return U16(0);
}

}  // namespace kb::synth
