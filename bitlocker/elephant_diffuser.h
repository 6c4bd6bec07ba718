#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kb::bitlocker {

// The diffusers are long chains of dependent steps within a sector, so the sectors of a group
// run side by side, one per lane of a vector register: the group costs the time of one chain.
constexpr std::size_t kDiffuserLanes = 8;
using DiffuserWords = std::uint32_t __attribute__((vector_size(4 * kDiffuserLanes)));

// Decrypt direction of the Elephant diffusers (diffuser B, 3 cycles, then diffuser A, 5 cycles)
// over `count` sectors in a row (1 to kDiffuserLanes) of sectorSize bytes (a power of two, at
// least 32), in place. `lanes` is working space of sectorSize / 4 words, aligned as they are
// (an array of them is; a std::vector of them may not be).
void ElephantDiffuseDecrypt(std::uint8_t* sectors, std::size_t count, std::size_t sectorSize, DiffuserWords* lanes);

// The same, built for each set of vector units this processor has (AVX-512, AVX2) and for any,
// fastest first: ElephantDiffuseDecrypt runs the first. All must give the same result.
using ElephantDiffuser = void (*)(std::uint8_t* sectors, std::size_t count, std::size_t sectorSize,
                                  DiffuserWords* lanes);
std::vector<ElephantDiffuser> UsableElephantDiffusers();

}  // namespace kb::bitlocker
