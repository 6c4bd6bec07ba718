#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kb::synth {

// Deterministic pseudo-random bytes, so every run builds the same volume from the same seed.
class SeededBytes
{
public:
    explicit SeededBytes(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t Next();
    void Fill(std::uint8_t* out, std::size_t size);

    template <std::size_t N>
    std::array<std::uint8_t, N> Array()
    {
        std::array<std::uint8_t, N> a;
        Fill(a.data(), N);
        return a;
    }

private:
    std::uint64_t m_state;
};

// Random-access noise: the bytes at [offset, offset + size) of an endless stream named by seed.
// Any slice can be produced on its own, which lets relocated sectors be built from their source.
void FillNoiseAt(std::uint64_t seed, std::uint64_t offset, std::uint8_t* out, std::size_t size);

}  // namespace kb::synth
