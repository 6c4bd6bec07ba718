/*
 * Decodes a key file's bytes to code points and scans them for recovery passwords and key IDs.
 * DecodeKeyFileText tries byte-order marks, then a zero-byte test for unmarked UTF-16LE, then
 * UTF-8, then ASCII with replacement characters. FindRecoveryKeys walks the text once, carrying
 * the last ID matched forward to the next password. Every match needs a boundary on both sides.
 */
#include "keys/recovery_key_text.h"

#include "keys/utf8_text.h"

#include <cctype>

namespace kb::keys {

namespace {

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool IsHex(char32_t c) { return IsDigit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
bool IsWordChar(char32_t c) { return IsHex(c) || (c >= U'g' && c <= U'z') || (c >= U'G' && c <= U'Z') || c == U'_'; }

// Past the end it gives NUL, which is neither a word character nor a dash, so the end of the text
// acts as a boundary.
char32_t At(const std::u32string& text, std::size_t i) { return i < text.size() ? text[i] : U'\0'; }

// Length of "n digits, dash, ..." of the given run lengths at i (dash-joined), or 0.
std::size_t MatchRuns(const std::u32string& text, std::size_t i, const std::vector<int>& runs, bool (*isChar)(char32_t))
{
    std::size_t at = i;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (r > 0) {
            if (At(text, at) != U'-')
                return 0;
            ++at;
        }
        for (int k = 0; k < runs[r]; ++k, ++at)
            if (!isChar(At(text, at)))
                return 0;
    }
    // Example: runs {8, 4, 4, 4, 12} over a GUID give 32 characters plus 4 dashes, which is 36.
    return at - i;
}

std::string Upper(const std::u32string& text, std::size_t at, std::size_t length)
{
    std::string out;
    for (std::size_t k = 0; k < length; ++k)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + k])));
    return out;
}

// The key ID at i: a GUID (braces optional, not part of the match) or a lone run of 8 hex digits.
std::size_t MatchIdentifier(const std::u32string& text, std::size_t i, std::string* identifier)
{
    // No match starts inside a word or right after a dash, so the tail of a GUID or of a longer
    // hex run is never taken as an 8-digit ID.
    if (i > 0 && (IsWordChar(text[i - 1]) || text[i - 1] == U'-'))
        return 0;
    for (const std::vector<int>& form : {std::vector<int>{8, 4, 4, 4, 12}, std::vector<int>{8}}) {
        const std::size_t length = MatchRuns(text, i, form, IsHex);
        const char32_t after = At(text, i + length);
        if (length != 0 && !IsWordChar(after) && after != U'-') {
            *identifier = Upper(text, i, length);
            return length;
        }
    }
    return 0;
}

std::size_t MatchPassword(const std::u32string& text, std::size_t i)
{
    if (i > 0 && (IsDigit(text[i - 1]) || text[i - 1] == U'-'))
        return 0;
    // Eight runs of six digits make 55 characters. The checks before and after reject a run that
    // sits inside a longer digit-and-dash string.
    const std::size_t length = MatchRuns(text, i, std::vector<int>(8, 6), IsDigit);
    const char32_t after = At(text, i + length);
    return length != 0 && !IsDigit(after) && after != U'-' ? length : 0;
}

// UTF-16LE without a mark: ASCII text has a zero in most odd bytes.
bool LooksLikeUtf16Le(const std::vector<std::uint8_t>& bytes)
{
    std::size_t zeros = 0, pairs = bytes.size() / 2;
    for (std::size_t i = 1; i < bytes.size(); i += 2)
        zeros += bytes[i] == 0 && bytes[i - 1] != 0 ? 1 : 0;
    // Example: 16 bytes of "A\0B\0..." give 8 pairs and 8 zeros, so they count. Fewer than 8 pairs
    // never count.
    return pairs >= 8 && zeros * 2 > pairs;
}

}  // namespace

std::u32string DecodeKeyFileText(const std::vector<std::uint8_t>& bytes)
{
    const auto startsWith = [&bytes](std::initializer_list<std::uint8_t> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };
    if (startsWith({0xFF, 0xFE}))
        return DecodeUtf16(bytes, 2, true);
    if (startsWith({0xFE, 0xFF}))
        return DecodeUtf16(bytes, 2, false);
    // This test comes before UTF-8 because UTF-16LE ASCII text is also valid UTF-8, its zero bytes
    // decoding as NUL.
    if (LooksLikeUtf16Le(bytes))
        return DecodeUtf16(bytes, 0, true);
    const std::size_t from = startsWith({0xEF, 0xBB, 0xBF}) ? 3 : 0;
    const std::string utf8(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end());
    std::u32string text;
    if (DecodeUtf8(utf8, &text))
        return text;
    text.clear();
    for (unsigned char c : utf8)
        text += c < 0x80 ? static_cast<char32_t>(c) : kReplacementCharacter;
    return text;
}

std::vector<FoundRecoveryKey> FindRecoveryKeys(const std::u32string& text, const std::string& fileName)
{
    std::vector<FoundRecoveryKey> keys;
    std::string identifier;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = MatchPassword(text, i)) {
            keys.push_back({EncodeUtf8(text.substr(i, length)), identifier});
            identifier.clear();
            i += length;
        } else if (const std::size_t idLength = MatchIdentifier(text, i, &identifier)) {
            i += idLength;
        } else {
            ++i;
        }
    }
    if (keys.size() == 1 && keys[0].identifier.empty()) {
        std::u32string name;
        DecodeUtf8(fileName, &name);
        for (std::size_t i = 0; i < name.size(); ++i) {
            std::string fromName;
            const std::size_t length = MatchIdentifier(name, i, &fromName);
            // Only a whole GUID in the file name counts, not an 8-digit run.
            if (length == 36) {
                keys[0].identifier = fromName;
                break;
            }
        }
    }
    return keys;
}

bool IdentifierMatches(const std::string& found, const std::string& protectorGuid)
{
    if (found.empty() || found.size() > protectorGuid.size())
        return false;
    // An 8-character ID is compared as a prefix, so "1A2B3C4D" matches "1a2b3c4d-...". Any other
    // ID needs the GUID's full length.
    if (found.size() != protectorGuid.size() && found.size() != 8)
        return false;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(found[i])) != std::toupper(static_cast<unsigned char>(protectorGuid[i])))
            return false;
    return true;
}

}  // namespace kb::keys
