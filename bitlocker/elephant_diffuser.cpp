#include "elephant_diffuser.h"

namespace kb::bitlocker {

namespace {

constexpr int kCyclesB = 3;
constexpr int kCyclesA = 5;
constexpr unsigned kRotationsB[4] = {0, 10, 0, 25};
constexpr unsigned kRotationsA[4] = {9, 0, 13, 0};

inline std::uint32_t Rotl(std::uint32_t v, unsigned r)
{
    return r == 0 ? v : (v << r) | (v >> (32 - r));
}

}  // namespace

void ElephantDiffuseDecrypt(std::uint32_t* d, std::size_t n)
{
    const std::size_t mask = n - 1;
    // Updates are in place and in increasing i: later steps see words already updated.
    for (int c = 0; c < kCyclesB; ++c)
        for (std::size_t i = 0; i < n; ++i)
            d[i] += d[(i + 2) & mask] ^ Rotl(d[(i + 5) & mask], kRotationsB[i & 3]);
    for (int c = 0; c < kCyclesA; ++c)
        for (std::size_t i = 0; i < n; ++i)
            d[i] += d[(i - 2) & mask] ^ Rotl(d[(i - 5) & mask], kRotationsA[i & 3]);
}

}  // namespace kb::bitlocker
