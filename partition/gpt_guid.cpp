/*
 * Converts GPT GUIDs between their 16 on-disk bytes and the 36-character text form, using one
 * byte-order table in both directions. It also makes random version-4 GUIDs and tests for the
 * all-zero GUID. kBasicDataType is built by parsing its text at static initialisation.
 */
#include "partition/gpt_guid.h"

#include <cctype>
#include <cstdio>
#include <random>

namespace kb::gpt {

namespace {

// Text position of each on-disk byte: groups 1-3 are stored byte-reversed.
constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
// Where a dash follows the byte of that text position.
bool DashAfter(int textByte) { return textByte == 3 || textByte == 5 || textByte == 7 || textByte == 9; }

// Returns -1 for any character that is not a hex digit, so ParseGuid can reject it.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

// If the text does not parse, the result stays all zero.
Guid GuidFromText(const char* text)
{
    Guid guid{};
    ParseGuid(text, &guid);
    return guid;
}

}  // namespace

const Guid kBasicDataType = GuidFromText("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");

std::string GuidText(const Guid& guid)
{
    std::string text;
    // Text position i is taken from disk byte kTextOrder[i]. Disk bytes A2 A0 D0 EB therefore
    // print as the group EBD0A0A2.
    for (int i = 0; i < 16; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", guid[static_cast<std::size_t>(kTextOrder[i])]);
        text += hex;
        if (DashAfter(i))
            text += '-';
    }
    return text;
}

bool ParseGuid(const std::string& text, Guid* guid)
{
    // 36 is 32 hex digits plus 4 dashes. Checking this first keeps every text[at] read inside the
    // string.
    if (text.size() != 36)
        return false;
    Guid parsed{};
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0)
            return false;
        parsed[static_cast<std::size_t>(kTextOrder[i])] = static_cast<std::uint8_t>(high << 4 | low);
        at += 2;
        if (DashAfter(i)) {
            if (text[at] != '-')
                return false;
            ++at;
        }
    }
    *guid = parsed;
    return true;
}

Guid RandomGuid()
{
    std::random_device device;
    Guid guid{};
    // The 16 bytes are filled from four 32-bit draws, each stored low byte first.
    for (std::size_t i = 0; i < guid.size(); i += 4) {
        const std::uint32_t word = device();
        for (std::size_t k = 0; k < 4; ++k)
            guid[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    // Group 3 is stored little-endian in bytes 6 and 7, so byte 7 holds the first hex digit of
    // that group in the text form.
    guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40);  // version 4 (high nibble of group 3)
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return guid;
}

// An all-zero type GUID is what marks an entry as unused.
bool IsZeroGuid(const Guid& guid)
{
    for (std::uint8_t b : guid)
        if (b != 0)
            return false;
    return true;
}

}  // namespace kb::gpt
