/*
 * Encrypts single sectors the way BitLocker methods do, using OpenSSL contexts built once per
 * encryptor from the FVEK payload. Encrypt picks the path by sector mode: XTS alone, CBC with an
 * offset-derived IV, or Elephant's sector-key XOR and diffusion before that same CBC. Every path
 * works in place on exactly the sector size given to the constructor, which must be a multiple of
 * 16 since padding is off.
 */
#include "sector_encryptor.h"

#include "fve_crypto.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace kb::synth {

namespace {

void Require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

EVP_CIPHER_CTX* NewCipher(const EVP_CIPHER* cipher, const std::uint8_t* key)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding is disabled so each update produces exactly as many bytes as it is given.
    Require(ctx != nullptr && EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nullptr) == 1 &&
                EVP_CIPHER_CTX_set_padding(ctx, 0) == 1,
            "cipher setup");
    return ctx;
}

// A rotation by 0 is returned as is, because shifting a 32-bit value by 32 is undefined.
std::uint32_t Rotl32(std::uint32_t x, unsigned r) { return r == 0 ? x : (x << r) | (x >> (32 - r)); }

std::uint32_t LoadLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void StoreLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

SectorEncryptor::SectorEncryptor(const FveMethod& method, const Bytes& fvekPayloadKey, std::size_t sectorSize)
    : m_method(method), m_key(fvekPayloadKey), m_sectorSize(sectorSize), m_sectorCipher(nullptr),
      m_ivCipher(nullptr), m_tweakCipher(nullptr)
{
    // The payload must match the method: 64 bytes for Elephant, the AES size for CBC, twice it for
    // XTS.
    if (m_key.size() != method.payloadBytes)
        throw std::invalid_argument("FVEK payload length does not fit the method");
    const bool aes128 = method.aesKeyBytes == 16;
    switch (method.mode) {
    case SectorMode::Xts:
        // XTS takes the whole payload, data key followed by tweak key.
        m_sectorCipher = NewCipher(aes128 ? EVP_aes_128_xts() : EVP_aes_256_xts(), m_key.data());
        break;
    case SectorMode::CbcElephant:
        // The tweak key comes from the second 32-byte slot; CBC and IV ciphers below use the first
        // slot.
        m_tweakCipher = NewCipher(aes128 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), m_key.data() + kElephantTweakKeyAt);
        [[fallthrough]];
    case SectorMode::Cbc:
        m_sectorCipher = NewCipher(aes128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), m_key.data());
        m_ivCipher = NewCipher(aes128 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), m_key.data());
        break;
    }
}

SectorEncryptor::~SectorEncryptor()
{
    EVP_CIPHER_CTX_free(m_sectorCipher);
    EVP_CIPHER_CTX_free(m_ivCipher);
    EVP_CIPHER_CTX_free(m_tweakCipher);
}

void SectorEncryptor::Encrypt(std::uint64_t volumeOffset, std::uint8_t* sector)
{
    switch (m_method.mode) {
    case SectorMode::Xts:
        XtsEncrypt(volumeOffset, sector);
        break;
    case SectorMode::CbcElephant:
        ApplyElephant(volumeOffset, sector);
        // Elephant must run before CBC; CBC uses the same offset-derived IV either way.
        CbcEncrypt(volumeOffset, sector);
        break;
    case SectorMode::Cbc:
        CbcEncrypt(volumeOffset, sector);
        break;
    }
}

void SectorEncryptor::ApplyElephant(std::uint64_t volumeOffset, std::uint8_t* sector)
{
    // Sector key Ks = E(T, LE128(o)) || E(T, LE128(o) with byte 15 = 0x80), repeated over the sector.
    Block128 lowInput = Le128(volumeOffset), highInput = lowInput;
    highInput[15] = 0x80;
    std::uint8_t sectorKey[32];
    int length = 0;
    Require(EVP_EncryptUpdate(m_tweakCipher, sectorKey, &length, lowInput.data(), 16) == 1 &&
                EVP_EncryptUpdate(m_tweakCipher, sectorKey + 16, &length, highInput.data(), 16) == 1,
            "Elephant sector key");
    // The 32-byte sector key repeats across the whole sector.
    for (std::size_t i = 0; i < m_sectorSize; ++i)
        sector[i] ^= sectorKey[i % 32];

    // Diffusion works on little-endian 32-bit words; a 512-byte sector gives 128.
    std::vector<std::uint32_t> words(m_sectorSize / 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = LoadLe32(sector + 4 * i);
    ElephantDiffuseEncrypt(words.data(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        StoreLe32(sector + 4 * i, words[i]);
}

void SectorEncryptor::CbcEncrypt(std::uint64_t volumeOffset, std::uint8_t* sector)
{
    const Block128 offset = Le128(volumeOffset);
    std::uint8_t iv[16];
    int length = 0;
    // The IV is the AES-ECB encryption of the volume offset as a 128-bit little-endian value;
    // reinitialising with only a new IV keeps the key.
    Require(EVP_EncryptUpdate(m_ivCipher, iv, &length, offset.data(), 16) == 1 &&
                EVP_EncryptInit_ex(m_sectorCipher, nullptr, nullptr, nullptr, iv) == 1 &&
                EVP_EncryptUpdate(m_sectorCipher, sector, &length, sector, static_cast<int>(m_sectorSize)) == 1,
            "AES-CBC sector");
}

void SectorEncryptor::XtsEncrypt(std::uint64_t volumeOffset, std::uint8_t* sector)
{
    // One XTS data unit per sector, numbered in sector-size units (4096-byte units on 4Kn volumes).
    const Block128 tweak = Le128(volumeOffset / m_sectorSize);
    int length = 0;
    Require(EVP_EncryptInit_ex(m_sectorCipher, nullptr, nullptr, nullptr, tweak.data()) == 1 &&
                EVP_EncryptUpdate(m_sectorCipher, sector, &length, sector, static_cast<int>(m_sectorSize)) == 1,
            "AES-XTS sector");
}

// Runs diffuser A for five cycles and then diffuser B for three, each walking indexes from high to
// low and subtracting from each word a mix of neighbours two and five places away, wrapping modulo
// n.
void ElephantDiffuseEncrypt(std::uint32_t* d, std::size_t n)
{
    static constexpr unsigned kRa[4] = {9, 0, 13, 0};
    static constexpr unsigned kRb[4] = {0, 10, 0, 25};
    for (int cycle = 0; cycle < 5; ++cycle)
        for (std::size_t i = n; i-- > 0;)
            d[i] -= d[(i + n - 2) % n] ^ Rotl32(d[(i + n - 5) % n], kRa[i % 4]);
    for (int cycle = 0; cycle < 3; ++cycle)
        for (std::size_t i = n; i-- > 0;)
            d[i] -= d[(i + 2) % n] ^ Rotl32(d[(i + 5) % n], kRb[i % 4]);
}

}  // namespace kb::synth
