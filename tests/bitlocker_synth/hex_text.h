#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kb::synth {

// Lowercase hex of bytes, two digits each, for known answers and messages.
std::string HexText(const std::uint8_t* data, std::size_t size);

}  // namespace kb::synth
