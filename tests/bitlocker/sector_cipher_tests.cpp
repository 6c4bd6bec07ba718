// Sector ciphers on public vectors and the Elephant diffuser against its encrypt direction.
#include "bitlocker/crc32.h"
#include "bitlocker/sector_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <openssl/evp.h>

using namespace kb::bitlocker;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

Bytes Repeat(std::uint8_t value, std::size_t n)
{
    return Bytes(n, value);
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct XtsVector {
    const char* name;
    Bytes key;  // key1 || key2
    std::uint64_t dataUnit;
    Bytes plain;
    Bytes cipher;
};

class XtsStandardVectors : public ::testing::TestWithParam<XtsVector>
{
};

// IEEE 1619 vectors 1 and 2 with 32-byte data units: the tweak is the data unit number, so a
// "sector" of 32 bytes at offset unit x 32 must give it.
TEST_P(XtsStandardVectors, Decrypt)
{
    const XtsVector& v = GetParam();
    const std::unique_ptr<SectorCipher> cipher = SectorCipher::Create(kAes128Xts, SecretBytes(v.key.data(), v.key.size()), 32);
    ASSERT_NE(cipher, nullptr);
    Bytes data = v.cipher;
    ASSERT_TRUE(cipher->Decrypt(v.dataUnit * 32, data.data(), data.size()));
    EXPECT_EQ(data, v.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Ieee1619, XtsStandardVectors,
    ::testing::Values(
        XtsVector{"vector1", Repeat(0, 32), 0, Repeat(0, 32),
                  FromHex("917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e")},
        XtsVector{"vector2", Concat(Repeat(0x11, 16), Repeat(0x22, 16)), 0x3333333333ull, Repeat(0x44, 32),
                  FromHex("c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0")}),
    [](const auto& info) { return std::string(info.param.name); });

// The encrypt direction, written from the on-disk description: XOR the sector key, diffuser A
// then B backwards with -=, then AES-CBC with IV = E(K, LE128(offset)).
class ElephantEncryptor
{
public:
    ElephantEncryptor(const Bytes& fvek, std::size_t keyBytes) : m_fvek(fvek), m_keyBytes(keyBytes) {}

    void Encrypt(std::uint64_t offset, Bytes& sector) const
    {
        const std::size_t n = sector.size() / 4;
        Bytes sectorKey = Ecb(m_fvek.data() + 32, Concat(Le128(offset, 0), Le128(offset, 0x80)));
        for (std::size_t i = 0; i < sector.size(); ++i)
            sector[i] ^= sectorKey[i % 32];
        std::vector<std::uint32_t> d(n);
        std::memcpy(d.data(), sector.data(), sector.size());
        static const unsigned ra[4] = {9, 0, 13, 0}, rb[4] = {0, 10, 0, 25};
        for (int c = 0; c < 5; ++c)
            for (std::size_t i = n; i-- > 0;)
                d[i] -= d[(i + n - 2) % n] ^ Rotl(d[(i + n - 5) % n], ra[i % 4]);
        for (int c = 0; c < 3; ++c)
            for (std::size_t i = n; i-- > 0;)
                d[i] -= d[(i + 2) % n] ^ Rotl(d[(i + 5) % n], rb[i % 4]);
        std::memcpy(sector.data(), d.data(), sector.size());
        const Bytes iv = Ecb(m_fvek.data(), Le128(offset, 0));
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int out = 0;
        EVP_EncryptInit_ex(ctx, m_keyBytes == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), nullptr, m_fvek.data(), iv.data());
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, sector.data(), &out, sector.data(), static_cast<int>(sector.size()));
        EVP_CIPHER_CTX_free(ctx);
    }

private:
    static std::uint32_t Rotl(std::uint32_t v, unsigned r) { return r == 0 ? v : (v << r) | (v >> (32 - r)); }

    static Bytes Le128(std::uint64_t v, std::uint8_t top)
    {
        Bytes b(16, 0);
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        b[15] = top;
        return b;
    }

    Bytes Ecb(const std::uint8_t* key, Bytes block) const
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int out = 0;
        EVP_EncryptInit_ex(ctx, m_keyBytes == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr, key, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, block.data(), &out, block.data(), static_cast<int>(block.size()));
        EVP_CIPHER_CTX_free(ctx);
        return block;
    }

    Bytes m_fvek;
    std::size_t m_keyBytes;
};

struct ElephantCase {
    const char* name;
    std::uint16_t method;
    std::size_t keyBytes;
    std::uint32_t sectorSize;
};

class ElephantRoundTrip : public ::testing::TestWithParam<ElephantCase>
{
};

TEST_P(ElephantRoundTrip, DecryptUndoesEncrypt)
{
    const ElephantCase& c = GetParam();
    std::mt19937 random(42);
    Bytes fvek(64);
    for (auto& b : fvek)
        b = static_cast<std::uint8_t>(random());
    const std::uint64_t firstOffset = 0x2100000;  // several sectors, each with its own IV and key
    Bytes plain(3 * c.sectorSize);
    for (auto& b : plain)
        b = static_cast<std::uint8_t>(random());

    Bytes data = plain;
    const ElephantEncryptor encryptor(fvek, c.keyBytes);
    for (std::size_t at = 0; at < data.size(); at += c.sectorSize) {
        Bytes sector(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + c.sectorSize));
        encryptor.Encrypt(firstOffset + at, sector);
        std::copy(sector.begin(), sector.end(), data.begin() + static_cast<long>(at));
    }
    ASSERT_NE(data, plain);
    const auto cipher = SectorCipher::Create(c.method, SecretBytes(fvek.data(), fvek.size()), c.sectorSize);
    ASSERT_NE(cipher, nullptr);
    ASSERT_TRUE(cipher->Decrypt(firstOffset, data.data(), data.size()));
    EXPECT_EQ(data, plain);
}

INSTANTIATE_TEST_SUITE_P(Methods, ElephantRoundTrip,
                         ::testing::Values(ElephantCase{"aes128_512", kAes128CbcElephant, 16, 512},
                                           ElephantCase{"aes256_512", kAes256CbcElephant, 32, 512},
                                           ElephantCase{"aes128_4096", kAes128CbcElephant, 16, 4096},
                                           ElephantCase{"aes256_4096", kAes256CbcElephant, 32, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SectorCipherCreate, RefusesUnknownMethodsAndShortKeys)
{
    const Bytes key(64, 1);
    EXPECT_EQ(SectorCipher::Create(0x8006, SecretBytes(key.data(), 64), 512), nullptr);
    EXPECT_EQ(SectorCipher::Create(0x0000, SecretBytes(key.data(), 64), 512), nullptr);
    EXPECT_EQ(SectorCipher::Create(kAes256Xts, SecretBytes(key.data(), 32), 512), nullptr);
    EXPECT_EQ(SectorCipher::Create(kAes128CbcElephant, SecretBytes(key.data(), 32), 512), nullptr);
    EXPECT_NE(SectorCipher::Create(kAes256Cbc, SecretBytes(key.data(), 32), 4096), nullptr);
}

TEST(Crc32, IsTheZlibCrc)
{
    const std::string check = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

}  // namespace
