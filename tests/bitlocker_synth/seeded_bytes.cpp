/*
 * Deterministic bytes for the synthetic volumes: SeededBytes steps a 64-bit state by a fixed
 * amount and mixes it, while FillNoiseAt mixes the seed with the index of each 8-byte word, so a
 * range comes out the same however it is split into calls.
 */
#include "seeded_bytes.h"

#include <cstring>

namespace kb::synth {

namespace {

// splitmix64: a full-period mixer, good enough for test data and fast enough for a 1 GiB volume.
std::uint64_t Mix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

}  // namespace

std::uint64_t SeededBytes::Next()
{
    m_state += kGolden;
    return Mix(m_state);
}

void SeededBytes::Fill(std::uint8_t* out, std::size_t size)
{
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = Next();
        // A size that is not a multiple of 8 takes only the first bytes of the last word: size 13
        // copies 8 bytes, then 5.
        std::memcpy(out + i, &word, size - i < 8 ? size - i : 8);
    }
}

void FillNoiseAt(std::uint64_t seed, std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::uint64_t position = offset + done;
        const std::uint64_t word = Mix(seed * kGolden + (position >> 3) + 1);
        // Position 13 is word 1 with skip 5, so 3 bytes are taken and the next pass starts aligned
        // at 16.
        const std::size_t skip = position & 7;
        const std::size_t take = (8 - skip) < (size - done) ? (8 - skip) : (size - done);
        std::memcpy(out + done, reinterpret_cast<const std::uint8_t*>(&word) + skip, take);
        done += take;
    }
}

}  // namespace kb::synth
