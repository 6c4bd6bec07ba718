/*
 * Builds single-line JSON objects. JsonString escapes text, walking it one UTF-8 sequence at a
 * time, and JsonLine keeps each "key":value member in the order it was added and joins them with
 * commas inside braces. Every Add overload returns the object, so calls chain.
 */
#include "cli/json_line.h"

#include <cstdio>

namespace kb::cli {

namespace {

// Length of the UTF-8 sequence at text[i], or 0 when it is not a valid one.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four. Other leads, such as a stray continuation byte 0x80 to 0xBF or 0xF8 and above, give 0.
    // For example, 0xC3 >> 5 is 0x6, so the length is 2.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // A sequence that would run past the end of the text is invalid, so a lone 0xC3 as the last
    // byte gives 0.
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

}  // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            // Each invalid byte becomes one U+FFFD and the walk moves on by one byte, so two stray
            // bytes give two replacement characters.
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

JsonLine& JsonLine::Add(const char* key, const std::string& text) { return AddRaw(key, JsonString(text)); }

JsonLine& JsonLine::Add(const char* key, std::uint64_t number) { return AddRaw(key, std::to_string(number)); }

JsonLine& JsonLine::Add(const char* key, int number) { return AddRaw(key, std::to_string(number)); }

JsonLine& JsonLine::AddMilliseconds(const char* key, std::uint64_t milliseconds)
{
    // Built from integers: a printf of a double would follow the locale's decimal comma.
    char fraction[8];
    // For example, 1234 ms gives "1.234" and 5 ms gives "0.005", because the fraction is padded to
    // three digits.
    std::snprintf(fraction, sizeof fraction, "%03u", static_cast<unsigned>(milliseconds % 1000));
    return AddRaw(key, std::to_string(milliseconds / 1000) + "." + fraction);
}

JsonLine& JsonLine::Add(const char* key, bool value) { return AddRaw(key, value ? "true" : "false"); }

JsonLine& JsonLine::AddNull(const char* key) { return AddRaw(key, "null"); }

JsonLine& JsonLine::AddRaw(const char* key, const std::string& json)
{
    // The key is escaped in the same way as text values.
    m_members.push_back(JsonString(key) + ":" + json);
    return *this;
}

std::string JsonLine::Text() const
{
    std::string text = "{";
    for (std::size_t i = 0; i < m_members.size(); ++i)
        text += (i == 0 ? "" : ",") + m_members[i];
    return text + "}";
}

}  // namespace kb::cli
