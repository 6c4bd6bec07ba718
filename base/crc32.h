#pragma once
#include <cstddef>
#include <cstdint>

namespace kb {

// The zlib/IEEE CRC-32 (polynomial 0xEDB88320, init and final xor 0xFFFFFFFF) that the
// BitLocker metadata validation block, the GPT headers and this program's records store.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

}  // namespace kb
