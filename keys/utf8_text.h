#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kb::keys {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends the code points of UTF-8 text; false on malformed input (overlong forms, surrogates,
// truncated sequences), with what came before it appended.
bool DecodeUtf8(const std::string& utf8, std::u32string* points);

// The code points of UTF-16 bytes from a byte offset on (little- or big-endian); surrogate
// pairs are joined, a lone surrogate becomes U+FFFD, an odd last byte is dropped.
std::u32string DecodeUtf16(const std::vector<std::uint8_t>& bytes, std::size_t from, bool littleEndian);

// The first line of a password file, in UTF-8: UTF-16 with its byte-order mark is decoded, a
// UTF-8 mark dropped, other bytes kept as they are; the line ends at CR or LF.
std::string PasswordFileLine(const std::vector<std::uint8_t>& bytes);

// The UTF-8 bytes of one code point.
std::string EncodeUtf8(char32_t point);
std::string EncodeUtf8(const std::u32string& points);

}  // namespace kb::keys
