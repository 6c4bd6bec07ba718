#pragma once
#include "fve_crypto.h"

#include <cstdint>
#include <string>

namespace kb::synth {

// A valid 48-digit recovery password (8 groups of 6 digits, each 11 x a 16-bit value), made
// deterministically from a seed.
std::string MakeRecoveryPassword(std::uint64_t seed);

// The 16-byte binary form: 8 x u16 LE of group / 11. Throws on a malformed password.
Block128 RecoveryPasswordBinary(const std::string& password);

// SHA-256 of the binary form: the input of the key stretch.
Key256 RecoveryPasswordInitialKey(const std::string& password);

// UTF-8 (what a user types, what -u receives) to UTF-16 code units. Throws on malformed UTF-8.
std::u16string Utf8ToUtf16(const std::string& text);

}  // namespace kb::synth
