#pragma once
#include "byte_builder.h"

#include <array>
#include <cstdint>
#include <string>

namespace kb::synth {

using Key256 = std::array<std::uint8_t, 32>;
using Salt = std::array<std::uint8_t, 16>;
using Nonce = std::array<std::uint8_t, 12>;
using Block128 = std::array<std::uint8_t, 16>;

Key256 Sha256(const std::uint8_t* data, std::size_t size);

// The protector key stretch: 0x100000 rounds of SHA-256 over the 88-byte record
// {last[32], initial[32], salt[16], u64 count}, last starting at zero. Real round count, because
// the reader must use it too.
Key256 StretchKey(const Key256& initial, const Salt& salt);

// User-password protector: SHA-256(SHA-256(UTF-16LE(password))), no terminator.
Key256 UserPasswordInitialKey(const std::u16string& password);

// AES-256-CCM with a 12-byte nonce, a 16-byte tag and no associated data, returned in the
// on-disk order: tag first, then the ciphertext.
Bytes CcmWrap(const Key256& key, const Nonce& nonce, const Bytes& plaintext);

// zlib / IEEE CRC-32 (poly 0xEDB88320, init and final xor 0xFFFFFFFF).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

// One AES-ECB block; keyBytes is 16 or 32.
Block128 AesEncryptBlock(const std::uint8_t* key, std::size_t keyBytes, const Block128& block);

// LE128(x): the 16-byte little-endian encoding used for sector IVs and tweaks.
Block128 Le128(std::uint64_t value);

}  // namespace kb::synth
