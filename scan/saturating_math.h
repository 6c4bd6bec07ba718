#pragma once
#include "base/kb_types.h"

// 64-bit byte arithmetic that stops at 2^64 - 1 instead of wrapping: a size or offset read from a
// disk may be anything, and a wrapped sum would move a scan backwards.
namespace kb::scan {

constexpr DWORDLONG kMaxBytes = ~DWORDLONG{0};

constexpr DWORDLONG SaturatingAdd(DWORDLONG a, DWORDLONG b) { return b > kMaxBytes - a ? kMaxBytes : a + b; }

constexpr DWORDLONG SaturatingMul(DWORDLONG a, DWORDLONG b)
{
    return a != 0 && b > kMaxBytes / a ? kMaxBytes : a * b;
}

// The next multiple of unit at or after value (unit > 0), saturating.
constexpr DWORDLONG RoundUpSaturating(DWORDLONG value, DWORDLONG unit)
{
    const DWORDLONG rest = value % unit;
    return rest == 0 ? value : SaturatingAdd(value, unit - rest);
}

}  // namespace kb::scan
