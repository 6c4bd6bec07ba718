/*
 * Converts between UTF-8, UTF-16 bytes and code points so that typed text and password files can
 * be handled as code points. DecodeUtf8 is strict and stops at the first bad sequence, while
 * DecodeUtf16 is lenient and replaces lone surrogates. PasswordFileLine picks the encoding from a
 * byte-order mark and, for UTF-16, goes through DecodeUtf16 and then EncodeUtf8. EncodeUtf8 does
 * no range check of its own.
 */
#include "keys/utf8_text.h"

namespace kb::keys {

bool DecodeUtf8(const std::string& utf8, std::u32string* points)
{
    // These are the smallest code points each sequence length may carry; anything below is an
    // overlong form (C0 80 decodes to 0, below 0x80, and is refused).
    static const char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte: 110xxxxx has one continuation byte, 1110xxxx two
        // and 11110xxx three. A stray continuation byte or F8 to FF gives -1.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        // Refuses a truncated sequence: with extra 2 and only two bytes left, size - i is 2, and 2
        // <= 2 fails.
        if (extra < 0 || utf8.size() - i <= static_cast<std::size_t>(extra))
            return false;
        // Keeps only the lead's payload bits; for a three-byte lead, 0x3F >> 2 = 0x0F.
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((cont & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cont & 0x3F);
        }
        // Also refuses values past U+10FFFF and UTF-16 surrogate halves, which UTF-8 must not
        // carry.
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        points->push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::u32string DecodeUtf16(const std::vector<std::uint8_t>& bytes, std::size_t from, bool littleEndian)
{
    std::u32string text;
    const auto unitAt = [&](std::size_t i) -> char32_t {
        return littleEndian ? (bytes[i] | (bytes[i + 1] << 8)) : ((bytes[i] << 8) | bytes[i + 1]);
    };
    // The condition i + 1 < size drops an odd last byte.
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                text += 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
                continue;
            }
        }
        // A high surrogate not followed by a low one, or a lone low one, becomes U+FFFD; a unit
        // after an unpaired high surrogate is then read on its own.
        text += unit >= 0xD800 && unit <= 0xDFFF ? kReplacementCharacter : unit;
    }
    return text;
}

std::string PasswordFileLine(const std::vector<std::uint8_t>& bytes)
{
    const auto startsWith = [&bytes](std::uint8_t a, std::uint8_t b) {
        return bytes.size() >= 2 && bytes[0] == a && bytes[1] == b;
    };
    std::string text;
    // FF FE marks little-endian and FE FF big-endian; decoding starts after the two mark bytes.
    if (startsWith(0xFF, 0xFE) || startsWith(0xFE, 0xFF))
        text = EncodeUtf8(DecodeUtf16(bytes, 2, bytes[0] == 0xFF));
    else if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        text.assign(bytes.begin() + 3, bytes.end());
    else
        text.assign(bytes.begin(), bytes.end());
    // With no CR or LF, find_first_of gives npos and the whole text is kept.
    return text.substr(0, text.find_first_of("\r\n"));
}

std::string EncodeUtf8(char32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string EncodeUtf8(const std::u32string& points)
{
    std::string out;
    for (char32_t cp : points)
        out += EncodeUtf8(cp);
    return out;
}

}  // namespace kb::keys
