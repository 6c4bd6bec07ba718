// Sector ciphers on public vectors and the Elephant diffuser against its encrypt direction.
#include "base/crc32.h"
#include "bitlocker/elephant_diffuser.h"
#include "bitlocker/sector_cipher.h"
#include "tests/bitlocker_synth/fve_method.h"
#include "tests/bitlocker_synth/sector_encryptor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kb::bitlocker;
using kb::Crc32;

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

struct ElephantCase {
    const char* name;
    std::uint16_t method;
    std::uint32_t sectorSize;
    std::size_t sectors;  // eight run side by side: some cases leave a group part-filled
};

class ElephantRoundTrip : public ::testing::TestWithParam<ElephantCase>
{
};

// The encrypt direction is the synthetic volume writer's, written from the on-disk description
// apart from the library: sector key XOR, diffuser A then B, then AES-CBC with IV = E(K, LE128(offset)).
TEST_P(ElephantRoundTrip, DecryptUndoesEncrypt)
{
    const ElephantCase& c = GetParam();
    std::mt19937 random(42);
    Bytes fvek(64);
    for (auto& b : fvek)
        b = static_cast<std::uint8_t>(random());
    const std::uint64_t firstOffset = 0x2100000;  // several sectors, each with its own IV and key
    Bytes plain(c.sectors * c.sectorSize);
    for (auto& b : plain)
        b = static_cast<std::uint8_t>(random());

    Bytes data = plain;
    kb::synth::SectorEncryptor encryptor(kb::synth::LookupMethod(c.method), fvek, c.sectorSize);
    for (std::size_t at = 0; at < data.size(); at += c.sectorSize)
        encryptor.Encrypt(firstOffset + at, data.data() + at);
    ASSERT_NE(data, plain);
    const auto cipher = SectorCipher::Create(c.method, SecretBytes(fvek.data(), fvek.size()), c.sectorSize);
    ASSERT_NE(cipher, nullptr);
    ASSERT_TRUE(cipher->Decrypt(firstOffset, data.data(), data.size()));
    EXPECT_EQ(data, plain);
}

INSTANTIATE_TEST_SUITE_P(Methods, ElephantRoundTrip,
                         ::testing::Values(ElephantCase{"aes128_512", kAes128CbcElephant, 512, 3},
                                           ElephantCase{"aes256_512", kAes256CbcElephant, 512, 3},
                                           ElephantCase{"aes128_4096", kAes128CbcElephant, 4096, 3},
                                           ElephantCase{"aes256_4096", kAes256CbcElephant, 4096, 3},
                                           // past a 64 KiB batch, then one full group and one sector
                                           ElephantCase{"aes128_512_137", kAes128CbcElephant, 512, 137},
                                           ElephantCase{"aes128_4096_19", kAes128CbcElephant, 4096, 19},
                                           // the smallest sector, eight words: one transposition
                                           ElephantCase{"aes128_32_9", kAes128CbcElephant, 32, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each build of the diffusers this processor can run (AVX-512, AVX2, plain) undoes the encrypt
// direction, for groups of every fill and the smallest and largest sectors.
TEST(ElephantDiffusers, EveryUsableBuildUndoesTheEncryptDirection)
{
    std::mt19937 random(7);
    for (const std::size_t sectorSize : {32u, 512u, 4096u}) {
        for (const std::size_t count : {std::size_t{1}, std::size_t{5}, kDiffuserLanes}) {
            std::vector<std::uint32_t> plain(sectorSize / 4 * count);
            for (auto& word : plain)
                word = static_cast<std::uint32_t>(random());
            std::vector<std::uint32_t> encrypted = plain;
            for (std::size_t s = 0; s < count; ++s)
                kb::synth::ElephantDiffuseEncrypt(encrypted.data() + s * sectorSize / 4, sectorSize / 4);
            const std::vector<ElephantDiffuser> builds = UsableElephantDiffusers();
            for (std::size_t b = 0; b < builds.size(); ++b) {
                SCOPED_TRACE("build " + std::to_string(b) + " of " + std::to_string(builds.size()) + ", " +
                             std::to_string(count) + " sectors of " + std::to_string(sectorSize));
                std::vector<std::uint32_t> data = encrypted;
                DiffuserWords lanes[4096 / 4];  // an array keeps the vectors' alignment
                builds[b](reinterpret_cast<std::uint8_t*>(data.data()), count, sectorSize, lanes);
                EXPECT_EQ(data, plain);
            }
        }
    }
}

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
