/*
 * Compares two files byte by byte and reports the first differing offset with a hex dump of both
 * around it. FirstDifference reads both files in 1 MiB chunks up to the shorter size, so a file
 * that is a prefix of the other reports only the size difference. Dump and HexLine format the two
 * 16-byte rows shown for each file.
 */
#include "image_compare.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace kb::synth {

namespace {

std::string HexLine(const std::vector<char>& bytes, std::size_t from, std::size_t count)
{
    std::string line;
    // Holds two hex digits, a space and the terminating NUL.
    char hex[4];
    for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(bytes[i]));
        line += hex;
    }
    return line;
}

std::string Dump(const char* label, std::uint64_t base, const std::vector<char>& bytes, std::size_t from)
{
    std::string out;
    char head[64];
    // At most two rows from the 16-aligned start, clipped at the end of the chunk.
    for (std::size_t row = from; row < from + 32 && row < bytes.size(); row += 16) {
        // The printed offset is absolute in the file, base plus the row's place in the chunk.
        std::snprintf(head, sizeof head, "  %-8s %012llx: ", label, static_cast<unsigned long long>(base + row));
        out += head + HexLine(bytes, row, 16) + "\n";
    }
    return out;
}

}  // namespace

std::string FirstDifference(const std::string& actualPath, const std::string& expectedPath,
                            const std::function<std::string(std::uint64_t)>& describe)
{
    std::ifstream actual(actualPath, std::ios::binary), expected(expectedPath, std::ios::binary);
    if (!actual)
        return "cannot open " + actualPath;
    if (!expected)
        return "cannot open " + expectedPath;
    std::string sizes;
    actual.seekg(0, std::ios::end);
    expected.seekg(0, std::ios::end);
    const auto actualSize = static_cast<std::uint64_t>(actual.tellg());
    const auto expectedSize = static_cast<std::uint64_t>(expected.tellg());
    // The size note is kept and prefixed to any later result; an empty result means equal size and
    // content.
    if (actualSize != expectedSize)
        sizes = "size " + std::to_string(actualSize) + ", expected " + std::to_string(expectedSize) + "\n";
    // Both streams go back to the start after measuring their sizes.
    actual.seekg(0);
    expected.seekg(0);

    constexpr std::size_t kChunk = 1u << 20;
    std::vector<char> a(kChunk), e(kChunk);
    for (std::uint64_t base = 0; base < std::min(actualSize, expectedSize); base += kChunk) {
        // The last chunk is shorter; e.g. a 1,500,000-byte file reads 1,048,576 bytes, then
        // 451,424.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, std::min(actualSize, expectedSize) - base));
        a.resize(n);
        e.resize(n);
        actual.read(a.data(), static_cast<std::streamsize>(n));
        expected.read(e.data(), static_cast<std::streamsize>(n));
        const auto mismatch = std::mismatch(a.begin(), a.end(), e.begin());
        if (mismatch.first == a.end())
            continue;
        const std::size_t at = static_cast<std::size_t>(mismatch.first - a.begin());
        const std::uint64_t offset = base + at;
        std::string where = "first difference at byte " + std::to_string(offset);
        if (describe)
            where += " (" + describe(offset) + ")";
        // E.g. a difference at byte 1,048,600 sits 24 into the second chunk; dumps start at 16,
        // showing rows at 1,048,592 and 1,048,608.
        const std::size_t from = at / 16 * 16;
        return sizes + where + "\n" + Dump("actual", base, a, from) + Dump("expected", base, e, from);
    }
    return sizes;
}

}  // namespace kb::synth
