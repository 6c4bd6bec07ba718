#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "secret_bytes.h"

namespace kb::bitlocker {

// Encryption methods (metadata header +36, FVEK payload flags).
enum EncryptionMethod : std::uint16_t {
    kAes128CbcElephant = 0x8000,
    kAes256CbcElephant = 0x8001,
    kAes128Cbc = 0x8002,
    kAes256Cbc = 0x8003,
    kAes128Xts = 0x8004,
    kAes256Xts = 0x8005,
};

// Decrypts whole sectors, each on its own, keyed by its volume offset. One instance holds
// its own OpenSSL contexts, so each thread needs its own instance.
class SectorCipher
{
public:
    virtual ~SectorCipher() = default;

    // data holds whole sectors; firstOffset is the volume offset the first one is
    // encrypted for (its stored place, also for relocated sectors). False when OpenSSL fails.
    virtual bool Decrypt(std::uint64_t firstOffset, std::uint8_t* data, std::size_t size) = 0;

    // nullptr for an unknown method, an FVEK too short for it, or a sector size that is not a
    // power of two from 32 to 4096.
    static std::unique_ptr<SectorCipher> Create(std::uint16_t method, const SecretBytes& fvek, std::uint32_t sectorSize);
};

}  // namespace kb::bitlocker
