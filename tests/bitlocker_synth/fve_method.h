#pragma once
#include <cstddef>
#include <cstdint>

namespace kb::synth {

enum class SectorMode { CbcElephant, Cbc, Xts };

// One encryption method code (metadata header +36, FVEK payload flags) and its key layout.
struct FveMethod {
    std::uint16_t code;
    SectorMode mode;
    std::size_t aesKeyBytes;   // 16 or 32
    std::size_t payloadBytes;  // key bytes in the wrapped FVEK payload
    const char* name;
};

// Throws std::invalid_argument for a code outside 0x8000..0x8005.
const FveMethod& LookupMethod(std::uint16_t code);

// Elephant payloads hold the data key in the first 32-byte slot and the sector (tweak) key in
// the second, whatever the AES key size; XTS payloads are data key then tweak key.
constexpr std::size_t kElephantTweakKeyAt = 32;

}  // namespace kb::synth
