#include "sector_cipher.h"

#include "elephant_diffuser.h"
#include "little_endian.h"

#include <cstring>
#include <vector>

#include <openssl/evp.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the Elephant words are read in host order");

namespace kb::bitlocker {

namespace {

class CipherContext
{
public:
    CipherContext() : m_ctx(EVP_CIPHER_CTX_new()) {}
    ~CipherContext() { EVP_CIPHER_CTX_free(m_ctx); }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;

    // Keys the context; false when OpenSSL refuses.
    bool Init(const EVP_CIPHER* cipher, const std::uint8_t* key, bool encrypt)
    {
        if (m_ctx == nullptr || EVP_CipherInit_ex(m_ctx, cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
            return false;
        return EVP_CIPHER_CTX_set_padding(m_ctx, 0) == 1;
    }

    // Runs over size bytes in place with a fresh IV (the key stays).
    bool Run(const std::uint8_t* iv, std::uint8_t* data, std::size_t size)
    {
        int out = 0;
        return EVP_CipherInit_ex(m_ctx, nullptr, nullptr, nullptr, iv, -1) == 1 &&
               EVP_CipherUpdate(m_ctx, data, &out, data, static_cast<int>(size)) == 1 &&
               static_cast<std::size_t>(out) == size;
    }

private:
    EVP_CIPHER_CTX* m_ctx;
};

const EVP_CIPHER* Aes(std::size_t keyBytes, const EVP_CIPHER* (*aes128)(), const EVP_CIPHER* (*aes256)())
{
    return keyBytes == 16 ? aes128() : aes256();
}

// AES-CBC with IV = E(K, LE128(offset)), optionally followed by the Elephant diffuser and the
// sector key E(T, LE128(o)) || E(T, LE128(o) with byte 15 = 0x80).
class CbcCipher : public SectorCipher
{
public:
    CbcCipher(std::uint32_t sectorSize, bool elephant) : m_sectorSize(sectorSize), m_elephant(elephant) {}

    bool Init(const std::uint8_t* dataKey, const std::uint8_t* tweakKey, std::size_t keyBytes)
    {
        return m_ivCipher.Init(Aes(keyBytes, EVP_aes_128_ecb, EVP_aes_256_ecb), dataKey, true) &&
               m_cbc.Init(Aes(keyBytes, EVP_aes_128_cbc, EVP_aes_256_cbc), dataKey, false) &&
               (!m_elephant || m_sectorKeyCipher.Init(Aes(keyBytes, EVP_aes_128_ecb, EVP_aes_256_ecb), tweakKey, true));
    }

    bool Decrypt(std::uint64_t firstOffset, std::uint8_t* data, std::size_t size) override
    {
        for (std::size_t at = 0; at < size; at += m_sectorSize) {
            const std::uint64_t offset = firstOffset + at;
            std::uint8_t* sector = data + at;
            std::uint8_t iv[16];
            Le128(iv, offset);
            if (!m_ivCipher.Run(nullptr, iv, sizeof iv) || !m_cbc.Run(iv, sector, m_sectorSize))
                return false;
            if (m_elephant && !RemoveDiffuser(offset, sector))
                return false;
        }
        return true;
    }

private:
    bool RemoveDiffuser(std::uint64_t offset, std::uint8_t* sector)
    {
        m_words.resize(m_sectorSize / 4);
        std::memcpy(m_words.data(), sector, m_sectorSize);
        ElephantDiffuseDecrypt(m_words.data(), m_words.size());
        std::memcpy(sector, m_words.data(), m_sectorSize);

        std::uint8_t sectorKey[32];
        Le128(sectorKey, offset);
        Le128(sectorKey + 16, offset);
        sectorKey[16 + 15] = 0x80;
        if (!m_sectorKeyCipher.Run(nullptr, sectorKey, sizeof sectorKey))
            return false;
        for (std::size_t i = 0; i < m_sectorSize; ++i)
            sector[i] ^= sectorKey[i % sizeof sectorKey];
        return true;
    }

    std::uint32_t m_sectorSize;
    bool m_elephant;
    CipherContext m_ivCipher, m_cbc, m_sectorKeyCipher;
    std::vector<std::uint32_t> m_words;
};

// IEEE P1619 XTS, one data unit per sector, tweak = LE128(offset / sector size).
class XtsCipher : public SectorCipher
{
public:
    explicit XtsCipher(std::uint32_t sectorSize) : m_sectorSize(sectorSize) {}

    bool Init(const std::uint8_t* keys, std::size_t keyBytes)
    {
        return m_xts.Init(keyBytes == 32 ? EVP_aes_128_xts() : EVP_aes_256_xts(), keys, false);
    }

    bool Decrypt(std::uint64_t firstOffset, std::uint8_t* data, std::size_t size) override
    {
        for (std::size_t at = 0; at < size; at += m_sectorSize) {
            std::uint8_t tweak[16];
            Le128(tweak, (firstOffset + at) / m_sectorSize);
            if (!m_xts.Run(tweak, data + at, m_sectorSize))
                return false;
        }
        return true;
    }

private:
    std::uint32_t m_sectorSize;
    CipherContext m_xts;
};

}  // namespace

std::unique_ptr<SectorCipher> SectorCipher::Create(std::uint16_t method, const SecretBytes& fvek, std::uint32_t sectorSize)
{
    const std::uint8_t* key = fvek.data();
    switch (method) {
    case kAes128CbcElephant:
    case kAes256CbcElephant: {
        // Data key at payload byte 0, tweak key at byte 32 for both key sizes.
        const std::size_t keyBytes = method == kAes128CbcElephant ? 16 : 32;
        auto cipher = std::make_unique<CbcCipher>(sectorSize, true);
        if (fvek.size() < 64 || !cipher->Init(key, key + 32, keyBytes))
            return nullptr;
        return cipher;
    }
    case kAes128Cbc:
    case kAes256Cbc: {
        const std::size_t keyBytes = method == kAes128Cbc ? 16 : 32;
        auto cipher = std::make_unique<CbcCipher>(sectorSize, false);
        if (fvek.size() < keyBytes || !cipher->Init(key, nullptr, keyBytes))
            return nullptr;
        return cipher;
    }
    case kAes128Xts:
    case kAes256Xts: {
        const std::size_t keyBytes = method == kAes128Xts ? 32 : 64;
        auto cipher = std::make_unique<XtsCipher>(sectorSize);
        if (fvek.size() < keyBytes || !cipher->Init(key, keyBytes))
            return nullptr;
        return cipher;
    }
    default:
        return nullptr;
    }
}

}  // namespace kb::bitlocker
