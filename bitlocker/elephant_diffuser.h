#pragma once
#include <cstddef>
#include <cstdint>

namespace kb::bitlocker {

// Decrypt direction of the Elephant diffusers over one sector of n 32-bit words
// (n a power of two): diffuser B, 3 cycles, then diffuser A, 5 cycles. In place.
void ElephantDiffuseDecrypt(std::uint32_t* words, std::size_t n);

}  // namespace kb::bitlocker
