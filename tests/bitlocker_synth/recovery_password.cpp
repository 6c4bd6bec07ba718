/*
 * Makes, parses and hashes 48-digit recovery passwords and converts UTF-8 passwords to UTF-16. A
 * password is eight six-digit groups, each 11 times a 16-bit value; RecoveryPasswordBinary checks
 * that form and packs the values into 16 bytes, which RecoveryPasswordInitialKey hashes.
 */
#include "recovery_password.h"

#include "seeded_bytes.h"

#include <cstdio>
#include <stdexcept>

namespace kb::synth {

std::string MakeRecoveryPassword(std::uint64_t seed)
{
    SeededBytes random(seed);
    std::string text;
    for (int group = 0; group < 8; ++group) {
        char digits[8];
        // A 16-bit value times 11 is at most 720,885, so six zero-padded digits always suffice and
        // the group always passes the divisibility check.
        std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(random.Next() & 0xFFFF) * 11u);
        text += (group > 0 ? "-" : "");
        text += digits;
    }
    return text;
}

Block128 RecoveryPasswordBinary(const std::string& password)
{
    // 8 groups of 6 digits plus 7 dashes is 55 characters.
    if (password.size() != 8 * 6 + 7)
        throw std::invalid_argument("recovery password must be 8 groups of 6 digits");
    Block128 binary{};
    for (int group = 0; group < 8; ++group) {
        unsigned value = 0;
        for (int i = 0; i < 6; ++i) {
            // Each group occupies seven characters, the last being the dash.
            const char c = password[group * 7 + i];
            if (c < '0' || c > '9')
                throw std::invalid_argument("recovery password has a non-digit");
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (group < 7 && password[group * 7 + 6] != '-')
            throw std::invalid_argument("recovery password groups are separated by '-'");
        // E.g. "000011" gives 11, stored as 1 in bytes 01 00; 720,896 is divisible but its
        // quotient 65,536 is rejected.
        if (value % 11 != 0 || value / 11 > 0xFFFF)
            throw std::invalid_argument("recovery password group fails its check");
        binary[2 * group] = static_cast<std::uint8_t>(value / 11);
        binary[2 * group + 1] = static_cast<std::uint8_t>((value / 11) >> 8);
    }
    return binary;
}

Key256 RecoveryPasswordInitialKey(const std::string& password)
{
    const Block128 binary = RecoveryPasswordBinary(password);
    return Sha256(binary.data(), binary.size());
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the number of continuation bytes: 110xxxxx one, 1110xxxx
        // two, 11110xxx three; anything else is rejected.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        // For a multibyte sequence, all continuation bytes must lie before the end of text.
        if (extra < 0 || i + extra >= text.size())
            throw std::invalid_argument("malformed UTF-8");
        // 0x3F >> extra keeps 5, 4 or 3 payload bits of the lead byte.
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                throw std::invalid_argument("malformed UTF-8");
            cp = (cp << 6) | (next & 0x3F);
        }
        i += extra + 1;
        // Code points above the BMP become a surrogate pair; U+1F600 yields 0xD83D then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace kb::synth
