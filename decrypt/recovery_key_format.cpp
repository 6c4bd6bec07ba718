#include "decrypt/recovery_key_format.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One %d conversion at *pos: blanks, an optional sign, at least one digit. Moves *pos past it.
bool ReadInteger(const QByteArray& text, int* pos)
{
    int i = *pos;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const int firstDigit = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i == firstDigit)
        return false;
    *pos = i;
    return true;
}

}  // namespace

bool IsRecoveryKeyWellFormed(const QByteArray& key)
{
    constexpr int kGroups = 8;
    int pos = 0;
    for (int group = 0; group < kGroups; ++group) {
        // The literal '-' between conversions matches exactly one '-', no blanks before it.
        if (group > 0) {
            if (pos >= key.size() || key[pos] != '-')
                return false;
            ++pos;
        }
        if (!ReadInteger(key, &pos))
            return false;
    }
    return true;
}
