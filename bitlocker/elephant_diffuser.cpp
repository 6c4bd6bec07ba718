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

// One cycle of diffuser B: d[i] += d[i+2] ^ rotl(d[i+5], Rb[i % 4]), i ascending, indices mod n.
// Until the wrap, every word read is one this cycle has not updated yet, so the unrolled body
// has no chain from one word to the next.
void DiffuserBCycle(std::uint32_t* d, std::size_t n)
{
    const std::size_t mask = n - 1;
    std::size_t i = 0;
    for (; i + 4 + 5 <= n; i += 4) {
        d[i] += d[i + 2] ^ d[i + 5];
        d[i + 1] += d[i + 3] ^ Rotl(d[i + 6], 10);
        d[i + 2] += d[i + 4] ^ d[i + 7];
        d[i + 3] += d[i + 5] ^ Rotl(d[i + 8], 25);
    }
    for (; i < n; ++i)
        d[i] += d[(i + 2) & mask] ^ Rotl(d[(i + 5) & mask], kRotationsB[i & 3]);
}

// One cycle of diffuser A: d[i] += d[i-2] ^ rotl(d[i-5], Ra[i % 4]), i ascending, indices mod n;
// each step reads words this cycle has just updated.
void DiffuserACycle(std::uint32_t* d, std::size_t n)
{
    const std::size_t mask = n - 1;
    for (std::size_t i = 0; i < 8; ++i)
        d[i] += d[(i - 2) & mask] ^ Rotl(d[(i - 5) & mask], kRotationsA[i & 3]);
    for (std::size_t i = 8; i < n; i += 4) {
        d[i] += d[i - 2] ^ Rotl(d[i - 5], 9);
        d[i + 1] += d[i - 1] ^ d[i - 4];
        d[i + 2] += d[i] ^ Rotl(d[i - 3], 13);
        d[i + 3] += d[i + 1] ^ d[i - 2];
    }
}

}  // namespace

void ElephantDiffuseDecrypt(std::uint32_t* d, std::size_t n)
{
    for (int c = 0; c < kCyclesB; ++c)
        DiffuserBCycle(d, n);
    for (int c = 0; c < kCyclesA; ++c)
        DiffuserACycle(d, n);
}

}  // namespace kb::bitlocker
