/*
 * Formats bytes as lowercase hex, high nibble first; 0xA5 gives "a5".
 */
#include "hex_text.h"

namespace kb::synth {

// Zero size yields an empty string.
std::string HexText(const std::uint8_t* data, std::size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

}  // namespace kb::synth
