#pragma once
#include "byte_builder.h"
#include "fve_method.h"

#include <cstddef>
#include <cstdint>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace kb::synth {

// Encrypts volume sectors the way BitLocker stores them; each sector is keyed by its volume
// offset o: CBC IV = E(K, LE128(o)); XTS tweak = LE128(o / sector size); Elephant adds the
// sector key XOR and the two diffusers before CBC.
class SectorEncryptor
{
public:
    SectorEncryptor(const FveMethod& method, const Bytes& fvekPayloadKey, std::size_t sectorSize);
    ~SectorEncryptor();
    SectorEncryptor(const SectorEncryptor&) = delete;
    SectorEncryptor& operator=(const SectorEncryptor&) = delete;

    // Encrypts one sector in place; volumeOffset is the place where it is stored.
    void Encrypt(std::uint64_t volumeOffset, std::uint8_t* sector);

private:
    void ApplyElephant(std::uint64_t volumeOffset, std::uint8_t* sector);
    void CbcEncrypt(std::uint64_t volumeOffset, std::uint8_t* sector);
    void XtsEncrypt(std::uint64_t volumeOffset, std::uint8_t* sector);

    const FveMethod& m_method;
    Bytes m_key;
    std::size_t m_sectorSize;
    EVP_CIPHER_CTX* m_sectorCipher;
    EVP_CIPHER_CTX* m_ivCipher;     // E(K, .) for CBC IVs
    EVP_CIPHER_CTX* m_tweakCipher;  // E(T, .) for Elephant sector keys
};

// Elephant diffusers in the encrypt direction over n = sector size / 4 words: A (5 cycles,
// Ra = {9, 0, 13, 0}, words i-2 and i-5) then B (3 cycles, Rb = {0, 10, 0, 25}, words i+2 and
// i+5), each walking i downwards and subtracting.
void ElephantDiffuseEncrypt(std::uint32_t* words, std::size_t count);

}  // namespace kb::synth
