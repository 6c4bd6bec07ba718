#pragma once
#include <cstddef>
#include <cstdint>

namespace kb::bitlocker {

// The zlib/IEEE CRC-32 (polynomial 0xEDB88320, init and final xor 0xFFFFFFFF) that the
// metadata validation block stores.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

}  // namespace kb::bitlocker
