#include "sector_cipher.h"

#include "elephant_diffuser.h"
#include "base/little_endian.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the Elephant words are read in host order");

namespace kb::bitlocker {

namespace {

// LE128(x): the 16-byte little-endian block used as IV source and XTS tweak.
void Le128(std::uint8_t out[16], std::uint64_t v)
{
    PutLe64(out, v);
    PutLe64(out + 8, 0);
}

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

// XORs size bytes (a multiple of 16) of mask into data, a vector register at a time.
void XorInto(std::uint8_t* data, const std::uint8_t* mask, std::size_t size)
{
    using Block = std::uint64_t __attribute__((vector_size(16)));
    for (std::size_t i = 0; i < size; i += 16) {
        Block a, b;
        std::memcpy(&a, data + i, 16);
        std::memcpy(&b, mask + i, 16);
        a ^= b;
        std::memcpy(data + i, &a, 16);
    }
}

// AES-CBC with IV = E(K, LE128(offset)), optionally followed by the Elephant diffuser and the
// sector key E(T, LE128(o)) || E(T, LE128(o) with byte 15 = 0x80). CBC decryption is done as
// one ECB pass over a batch of sectors plus an XOR with the preceding ciphertext block, so
// OpenSSL is called a few times per batch instead of a few times per sector.
class CbcCipher : public SectorCipher
{
public:
    CbcCipher(std::uint32_t sectorSize, bool elephant) : m_sectorSize(sectorSize), m_elephant(elephant)
    {
        // Never reallocated, so no unwiped copy of a sector key is left behind.
        m_sectorKeys.reserve(kBatchBytes / sectorSize * 32);
    }
    ~CbcCipher() override
    {
        // The sector keys are derived from the FVEK's tweak half.
        if (!m_sectorKeys.empty())
            OPENSSL_cleanse(m_sectorKeys.data(), m_sectorKeys.size());
    }
    CbcCipher(const CbcCipher&) = delete;
    CbcCipher& operator=(const CbcCipher&) = delete;

    bool Init(const std::uint8_t* dataKey, const std::uint8_t* tweakKey, std::size_t keyBytes)
    {
        const EVP_CIPHER* ecb = Aes(keyBytes, EVP_aes_128_ecb, EVP_aes_256_ecb);
        return m_ivCipher.Init(ecb, dataKey, true) && m_blockDecrypt.Init(ecb, dataKey, false) &&
               (!m_elephant || m_sectorKeyCipher.Init(ecb, tweakKey, true));
    }

    bool Decrypt(std::uint64_t firstOffset, std::uint8_t* data, std::size_t size) override
    {
        // A batch at a time, so that every pass over it runs in the cache.
        for (std::size_t at = 0; at < size; at += kBatchBytes) {
            if (!DecryptBatch(firstOffset + at, data + at, std::min(kBatchBytes, size - at)))
                return false;
        }
        return true;
    }

private:
    // A multiple of every sector size that fits in L2 with its ciphertext copy.
    static constexpr std::size_t kBatchBytes = 64u << 10;

    bool DecryptBatch(std::uint64_t firstOffset, std::uint8_t* data, std::size_t size)
    {
        const std::size_t sectors = size / m_sectorSize;
        if (!EncryptOffsets(m_ivCipher, firstOffset, sectors, false, &m_ivs))
            return false;
        m_ciphertext.assign(data, data + size);
        if (!m_blockDecrypt.Run(nullptr, data, size))
            return false;
        for (std::size_t s = 0; s < sectors; ++s) {
            std::uint8_t* sector = data + s * m_sectorSize;
            XorInto(sector, m_ivs.data() + 16 * s, 16);
            XorInto(sector + 16, m_ciphertext.data() + s * m_sectorSize, m_sectorSize - 16);
        }
        if (!m_elephant)
            return true;
        if (!EncryptOffsets(m_sectorKeyCipher, firstOffset, sectors, true, &m_sectorKeys))
            return false;
        for (std::size_t s = 0; s < sectors; s += kDiffuserLanes)
            RemoveDiffuser(data + s * m_sectorSize, std::min(kDiffuserLanes, sectors - s), m_sectorKeys.data() + 32 * s);
        return true;
    }

    // E(key, LE128(o)) for the offset of every sector, and with sectorKeys also
    // E(key, LE128(o) with byte 15 = 0x80) right after each, in one ECB pass.
    bool EncryptOffsets(CipherContext& cipher, std::uint64_t firstOffset, std::size_t sectors, bool sectorKeys,
                        std::vector<std::uint8_t>* out)
    {
        const std::size_t perSector = sectorKeys ? 32 : 16;
        out->resize(sectors * perSector);
        for (std::size_t s = 0; s < sectors; ++s) {
            std::uint8_t* block = out->data() + s * perSector;
            Le128(block, firstOffset + s * m_sectorSize);
            if (sectorKeys) {
                Le128(block + 16, firstOffset + s * m_sectorSize);
                block[16 + 15] = 0x80;
            }
        }
        return cipher.Run(nullptr, out->data(), out->size());
    }

    // Removes the diffusers, then the sector keys, from `count` sectors in a row (at most one
    // group of lanes).
    void RemoveDiffuser(std::uint8_t* first, std::size_t count, const std::uint8_t* sectorKeys)
    {
        ElephantDiffuseDecrypt(first, count, m_sectorSize, m_lanes);
        for (std::size_t s = 0; s < count; ++s) {
            std::uint8_t* sector = first + s * m_sectorSize;
            for (std::size_t at = 0; at < m_sectorSize; at += 32)
                XorInto(sector + at, sectorKeys + 32 * s, 32);
        }
    }

    std::uint32_t m_sectorSize;
    bool m_elephant;
    CipherContext m_ivCipher, m_blockDecrypt, m_sectorKeyCipher;
    std::vector<std::uint8_t> m_ivs, m_sectorKeys, m_ciphertext;
    DiffuserWords m_lanes[4096 / 4];  // the diffusers' working space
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
    // Whole AES blocks and whole sector-key repeats, at most the 4096 bytes of a 4Kn sector.
    if (sectorSize < 32 || sectorSize > 4096 || (sectorSize & (sectorSize - 1)) != 0)
        return nullptr;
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
