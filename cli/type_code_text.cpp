/*
 * Formats values for the tool's output: a type byte as two upper-case hex digits, and a byte count
 * scaled by 1024 up to TiB.
 */
#include "cli/type_code_text.h"

#include <cstdio>

namespace kb::cli {

std::string TypeCodeText(BYTE type)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", type);
    return text;
}

std::string SizeText(DWORDLONG bytes)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // Counts under 1024 print as exact whole bytes; larger ones get one decimal, so 1536 gives
    // "1.5 KiB".
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

}  // namespace kb::cli
