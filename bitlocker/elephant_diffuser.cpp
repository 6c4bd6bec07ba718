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
// each step reads words this cycle has just updated. The last five updated words ride along in
// registers, so the chain from one step to the next does not wait on a store and a reload.
void DiffuserACycle(std::uint32_t* d, std::size_t n)
{
    const std::size_t mask = n - 1;
    for (std::size_t i = 0; i < 8; ++i)
        d[i] += d[(i - 2) & mask] ^ Rotl(d[(i - 5) & mask], kRotationsA[i & 3]);
    std::uint32_t m5 = d[3], m4 = d[4], m3 = d[5], m2 = d[6], m1 = d[7];  // d[i-5] .. d[i-1]
    for (std::size_t i = 8; i < n; i += 4) {
        const std::uint32_t a = d[i] + (m2 ^ Rotl(m5, 9));
        const std::uint32_t b = d[i + 1] + (m1 ^ m4);
        const std::uint32_t c = d[i + 2] + (a ^ Rotl(m3, 13));
        const std::uint32_t e = d[i + 3] + (b ^ m2);
        d[i] = a;
        d[i + 1] = b;
        d[i + 2] = c;
        d[i + 3] = e;
        m5 = m1;
        m4 = a;
        m3 = b;
        m2 = c;
        m1 = e;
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
