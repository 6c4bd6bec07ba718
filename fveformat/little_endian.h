#pragma once
#include <cstdint>

namespace kb::bitlocker {

// Every integer of the BitLocker on-disk structures is little-endian.
inline std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t Le64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

inline void PutLe64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// LE128(x): the 16-byte little-endian block used as IV source and XTS tweak.
inline void Le128(std::uint8_t out[16], std::uint64_t v)
{
    PutLe64(out, v);
    PutLe64(out + 8, 0);
}

}  // namespace kb::bitlocker
