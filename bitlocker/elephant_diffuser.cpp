#include "elephant_diffuser.h"

#include <cstring>
#include <vector>

// Every function here that takes or returns a vector is inlined into the Diffuse* functions, so
// no vector crosses a call and the compilers' note on the vector ABI does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kb::bitlocker {

namespace {

constexpr int kCyclesB = 3;
constexpr int kCyclesA = 5;
constexpr unsigned kRotationsB[4] = {0, 10, 0, 25};
constexpr unsigned kRotationsA[4] = {9, 0, 13, 0};

using Word = DiffuserWords;

[[gnu::always_inline]] inline Word Rotl(Word v, unsigned r)
{
    return r == 0 ? v : (v << r) | (v >> (32 - r));
}

// One cycle of diffuser B: d[i] += d[i+2] ^ rotl(d[i+5], Rb[i % 4]), i ascending, indices mod n.
// Until the wrap, every word read is one this cycle has not updated yet, so the unrolled body
// has no chain from one word to the next.
[[gnu::always_inline]] inline void DiffuserBCycle(Word* d, std::size_t n)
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
[[gnu::always_inline]] inline void DiffuserACycle(Word* d, std::size_t n)
{
    const std::size_t mask = n - 1;
    for (std::size_t i = 0; i < 8; ++i)
        d[i] += d[(i - 2) & mask] ^ Rotl(d[(i - 5) & mask], kRotationsA[i & 3]);
    Word m5 = d[3], m4 = d[4], m3 = d[5], m2 = d[6], m1 = d[7];  // d[i-5] .. d[i-1]
    for (std::size_t i = 8; i < n; i += 4) {
        const Word a = d[i] + (m2 ^ Rotl(m5, 9));
        const Word b = d[i + 1] + (m1 ^ m4);
        const Word c = d[i + 2] + (a ^ Rotl(m3, 13));
        const Word e = d[i + 3] + (b ^ m2);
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

// Transposes the 8 x 8 words in r: word j of r[s] trades places with word s of r[j].
[[gnu::always_inline]] inline void Transpose(Word r[8])
{
    static_assert(kDiffuserLanes == 8, "the transposition is written for eight lanes");
    Word t[8], u[8];
    for (int k = 0; k < 8; k += 2) {  // pairs of rows interleaved word by word
        t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int k = 0; k < 8; k += 4) {  // then pairs of words
        u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[k + 1] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[k + 2] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; ++k) {  // then halves
        r[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

[[gnu::always_inline]] inline void Diffuse(std::uint8_t* sectors, std::size_t count, std::size_t sectorSize, Word* d)
{
    const std::size_t n = sectorSize / 4;
    Word r[8];
    // Sector s's words go to lane s, eight words at a time; lanes without a sector hold zeros.
    for (std::size_t j = 0; j < n; j += 8) {
        for (std::size_t s = 0; s < 8; ++s) {
            r[s] = Word{};
            if (s < count)
                std::memcpy(&r[s], sectors + s * sectorSize + 4 * j, sizeof(Word));
        }
        Transpose(r);
        std::memcpy(d + j, r, sizeof r);
    }
    for (int c = 0; c < kCyclesB; ++c)
        DiffuserBCycle(d, n);
    for (int c = 0; c < kCyclesA; ++c)
        DiffuserACycle(d, n);
    for (std::size_t j = 0; j < n; j += 8) {
        std::memcpy(r, d + j, sizeof r);
        Transpose(r);
        for (std::size_t s = 0; s < count; ++s)
            std::memcpy(sectors + s * sectorSize + 4 * j, &r[s], sizeof(Word));
    }
}

void DiffuseAnywhere(std::uint8_t* sectors, std::size_t count, std::size_t sectorSize, Word* d)
{
    Diffuse(sectors, count, sectorSize, d);
}

#if defined(__x86_64__)
__attribute__((target("avx2,avx512f,avx512vl"))) void DiffuseWithAvx512(std::uint8_t* sectors, std::size_t count,
                                                                           std::size_t sectorSize, Word* d)
{
    Diffuse(sectors, count, sectorSize, d);
}

__attribute__((target("avx2"))) void DiffuseWithAvx2(std::uint8_t* sectors, std::size_t count, std::size_t sectorSize,
                                                     Word* d)
{
    Diffuse(sectors, count, sectorSize, d);
}
#endif

}  // namespace

std::vector<ElephantDiffuser> UsableElephantDiffusers()
{
    std::vector<ElephantDiffuser> usable;
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        usable.push_back(DiffuseWithAvx512);
    if (__builtin_cpu_supports("avx2"))
        usable.push_back(DiffuseWithAvx2);
#endif
    usable.push_back(DiffuseAnywhere);
    return usable;
}

void ElephantDiffuseDecrypt(std::uint8_t* sectors, std::size_t count, std::size_t sectorSize, Word* words)
{
    // Chosen at the first call rather than by the loader (an ifunc), whose choice runs before a
    // sanitizer's runtime is ready.
    static const ElephantDiffuser diffuse = UsableElephantDiffusers().front();
    diffuse(sectors, count, sectorSize, words);
}

}  // namespace kb::bitlocker
