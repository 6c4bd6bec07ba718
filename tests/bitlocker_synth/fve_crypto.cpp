/*
 * Provides the cryptography the synthetic volume writer needs on top of OpenSSL EVP: SHA-256, the
 * protector key stretch, AES-CCM key wrapping and single AES blocks. It also has a table-driven
 * CRC-32 and the LE128 encoder. Each OpenSSL step goes through Require, which throws
 * std::runtime_error on failure. Contexts are held in unique_ptr with deleters, so they are freed
 * when that exception is thrown.
 */
#include "fve_crypto.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace kb::synth {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct DigestFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

void Require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

// 0x100000 is 1048576 rounds.
constexpr std::uint64_t kStretchRounds = 0x100000;

}  // namespace

Key256 Sha256(const std::uint8_t* data, std::size_t size)
{
    Key256 digest;
    unsigned int length = 0;
    Require(EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) == 1, "SHA-256");
    return digest;
}

Key256 StretchKey(const Key256& initial, const Salt& salt)
{
    // {last[32], initial[32], salt[16], count u64 LE}
    std::array<std::uint8_t, 88> record{};
    // The record starts value-initialised, so the last field is zero before the first round.
    std::copy(initial.begin(), initial.end(), record.begin() + 32);
    std::copy(salt.begin(), salt.end(), record.begin() + 64);
    DigestContext ctx(EVP_MD_CTX_new());
    // Fetched once: the implicit fetch behind EVP_sha256() costs more than the hash itself here.
    const std::unique_ptr<EVP_MD, DigestFree> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    Require(ctx != nullptr && sha256 != nullptr, "digest setup");
    // Each round writes count little-endian into bytes 80 to 87, hashes all 88 bytes, and writes
    // the digest back over bytes 0 to 31. Round 0 therefore hashes zeros, initial, salt and a zero
    // count.
    for (std::uint64_t count = 0; count < kStretchRounds; ++count) {
        for (int i = 0; i < 8; ++i)
            record[80 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        unsigned int length = 0;
        // Init_ex resets the context with the digest fetched once, so every round starts a fresh
        // hash.
        Require(EVP_DigestInit_ex(ctx.get(), sha256.get(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx.get(), record.data(), record.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx.get(), record.data(), &length) == 1,
                "key stretch");
    }
    Key256 key;
    // The key is the last field after the final round.
    std::copy(record.begin(), record.begin() + 32, key.begin());
    return key;
}

Key256 UserPasswordInitialKey(const std::u16string& password)
{
    // Encodes the password as UTF-16LE code units with no terminator, unlike Utf16z.
    ByteBuilder utf16;
    for (char16_t unit : password)
        utf16.U16(static_cast<std::uint16_t>(unit));
    const Key256 once = Sha256(utf16.Get().data(), utf16.Size());
    return Sha256(once.data(), once.size());
}

Bytes CcmWrap(const Key256& key, const Nonce& nonce, const Bytes& plaintext)
{
    CipherContext ctx(EVP_CIPHER_CTX_new());
    Require(ctx != nullptr, "cipher context");
    // The first 16 bytes are reserved for the tag. CCM ciphertext is as long as the plaintext, so
    // the ciphertext fills the rest.
    Bytes out(16 + plaintext.size());
    int length = 0;
    // The IV and tag lengths are set before the key and nonce. The tag is fetched after Final and
    // written into out[0..15].
    Require(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ccm(), nullptr, nullptr, nullptr) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 16, nullptr) == 1 &&
                EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
                EVP_EncryptUpdate(ctx.get(), out.data() + 16, &length, plaintext.data(),
                                  static_cast<int>(plaintext.size())) == 1 &&
                EVP_EncryptFinal_ex(ctx.get(), out.data() + 16 + length, &length) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, out.data()) == 1,
            "AES-CCM wrap");
    return out;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    // The table is built once, on the first call; each entry is the reflected CRC of one byte
    // value.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Hashing zero bytes returns 0, since 0xFFFFFFFF xor 0xFFFFFFFF is 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

Block128 AesEncryptBlock(const std::uint8_t* key, std::size_t keyBytes, const Block128& block)
{
    CipherContext ctx(EVP_CIPHER_CTX_new());
    Require(ctx != nullptr, "cipher context");
    // Any keyBytes other than 16 selects AES-256, so key must hold 32 bytes in that case.
    const EVP_CIPHER* ecb = keyBytes == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
    Block128 out;
    int length = 0;
    // Padding is off, so the one 16-byte block comes out of Update alone and Final is not needed.
    Require(EVP_EncryptInit_ex(ctx.get(), ecb, nullptr, key, nullptr) == 1 &&
                EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                EVP_EncryptUpdate(ctx.get(), out.data(), &length, block.data(), 16) == 1,
            "AES block");
    return out;
}

Block128 Le128(std::uint64_t value)
{
    // The upper 8 bytes stay zero; for example, Le128(1) is 01 followed by 15 zero bytes.
    Block128 b{};
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
}

}  // namespace kb::synth
