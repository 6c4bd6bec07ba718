#include "recovery_password.h"

namespace kb::bitlocker {

namespace {

constexpr int kGroups = 8;
constexpr int kDigitsPerGroup = 6;
constexpr unsigned long kMaxGroup = 11ul * 0xFFFF;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

SecretBytes ParseRecoveryPassword(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    constexpr std::size_t kLength = kGroups * kDigitsPerGroup + kGroups - 1;
    if (end - begin != kLength)
        return {};

    SecretBytes binary(2 * kGroups);
    for (int g = 0; g < kGroups; ++g) {
        const std::size_t at = begin + static_cast<std::size_t>(g) * (kDigitsPerGroup + 1);
        if (g > 0 && text[at - 1] != '-')
            return {};
        unsigned long value = 0;
        for (int d = 0; d < kDigitsPerGroup; ++d) {
            const char c = text[at + static_cast<std::size_t>(d)];
            if (c < '0' || c > '9')
                return {};
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        if (value % 11 != 0 || value > kMaxGroup)
            return {};
        const unsigned long word = value / 11;
        binary.data()[2 * g] = static_cast<std::uint8_t>(word);
        binary.data()[2 * g + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return binary;
}

}  // namespace kb::bitlocker
