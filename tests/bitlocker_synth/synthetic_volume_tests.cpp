// Self-checks of the synthetic volume writer that do not need the decryption library: known
// answers, the encrypt direction undone by a decryptor written from the decrypt direction, and
// the metadata damage that the fallback cases rely on.
#include "tests/bitlocker_synth/fve_crypto.h"
#include "tests/bitlocker_synth/fve_metadata_block.h"
#include "tests/bitlocker_synth/fve_method.h"
#include "tests/bitlocker_synth/hex_text.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/sector_encryptor.h"
#include "tests/bitlocker_synth/seeded_bytes.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace kb::synth;

// Reads a little-endian u32 starting at byte at, so at + 4 must not exceed b.size(); the tests use
// it for the metadata CRC field and the boot sector's sector count.
std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

TEST(SyntheticPrimitives, RecoveryPasswordAndCrcMatchKnownAnswers)
{
    // Binary form of a real volume's password: 8 x u16 LE of group / 11.
    const Block128 binary = RecoveryPasswordBinary("235818-357951-253979-013365-241120-245575-342914-591910");
    EXPECT_EQ(HexText(binary.data(), 16), "be531d7f315abf04a0553557c67932d2");
    // Whatever MakeRecoveryPassword builds from seed 7 must parse back without throwing, just as a
    // password taken from a real volume does.
    EXPECT_NO_THROW(RecoveryPasswordBinary(MakeRecoveryPassword(7)));
    const char check[] = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for these nine ASCII digits.
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check), 9), 0xCBF43926u);
    // U+00A3 is one UTF-16 unit A3 00; U+1F600 a surrogate pair.
    EXPECT_EQ(Utf8ToUtf16("a\xC2\xA3\xF0\x9F\x98\x80"), (std::u16string{u'a', 0x00A3, 0xD83D, 0xDE00}));
}

// AES-CCM unwrap as a reader does it: the stored tag goes in with SET_TAG.
bool CcmUnwrap(const Key256& key, const Nonce& nonce, const Bytes& tagThenCiphertext, Bytes& plaintext)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Precondition: at least 16 bytes, because the first 16 are taken as the tag and the rest as
    // ciphertext.
    Bytes tag(tagThenCiphertext.begin(), tagThenCiphertext.begin() + 16);
    plaintext.assign(tagThenCiphertext.size() - 16, 0);
    int length = 0;
    // For CCM the order matters: cipher first, then the 12-byte IV length and the expected tag,
    // then key and nonce. The single DecryptUpdate both decrypts and checks the tag, and fails on
    // a mismatch, so no DecryptFinal follows. The && chain stops at the first failing step.
    const bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_ccm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) == 1 &&
                    EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) == 1 &&
                    EVP_DecryptUpdate(ctx, plaintext.data(), &length, tagThenCiphertext.data() + 16,
                                      static_cast<int>(plaintext.size())) == 1;
    // The context is freed on every path, because ok is computed before this line.
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

TEST(SyntheticPrimitives, CcmWrapStoresTheTagInFront)
{
    SeededBytes random(3);
    const Key256 key = random.Array<32>();
    const Nonce nonce = random.Array<12>();
    // The 32 key bytes plus a 12-byte header make 44 bytes, which is the 0x2c size read back
    // below.
    const Bytes payload = KeyPayload(key_flags::kVmk, Bytes(32, 0x5C));
    Bytes wrapped = CcmWrap(key, nonce, payload);
    // The 16-byte tag comes first; the CCM ciphertext is exactly as long as the plaintext.
    ASSERT_EQ(wrapped.size(), 16 + payload.size());
    Bytes unwrapped;
    ASSERT_TRUE(CcmUnwrap(key, nonce, wrapped, unwrapped));
    EXPECT_EQ(unwrapped, payload);
    // Decrypted payloads carry version 0: u16 size, u16 0, u16 1 (key), u16 0, u32 flags.
    EXPECT_EQ(HexText(unwrapped.data(), 12), "2c00000001000000" "03200000");
    // Flipping one bit of the stored tag must make the unwrap fail, which shows the front 16 bytes
    // are what gets checked.
    wrapped[0] ^= 1;
    EXPECT_FALSE(CcmUnwrap(key, nonce, wrapped, unwrapped));
}

// The decrypt direction, written independently of the writer's encrypt direction.
void ReferenceDecrypt(const FveMethod& m, const Bytes& key, std::size_t sectorSize, std::uint64_t o, std::uint8_t* s)
{
    // A key length of 16 selects AES-128; any other value selects AES-256.
    const bool aes128 = m.aesKeyBytes == 16;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    if (m.mode == SectorMode::Xts) {
        // The XTS tweak is the sector number, not the byte offset: offset 4096 with 512-byte
        // sectors gives tweak 8. OpenSSL's XTS takes both key halves as one buffer.
        const Block128 tweak = Le128(o / sectorSize);
        EVP_DecryptInit_ex(ctx, aes128 ? EVP_aes_128_xts() : EVP_aes_256_xts(), nullptr, key.data(), tweak.data());
        EVP_DecryptUpdate(ctx, s, &length, s, static_cast<int>(sectorSize));
        EVP_CIPHER_CTX_free(ctx);
        return;
    }
    // The CBC IV is the byte offset as 16 little-endian bytes, encrypted with the data key.
    const Block128 iv = AesEncryptBlock(key.data(), m.aesKeyBytes, Le128(o));
    EVP_DecryptInit_ex(ctx, aes128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    // With padding on, OpenSSL would hold back the last block until DecryptFinal; with it off, all
    // sectorSize bytes come out of the one update.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, s, &length, s, static_cast<int>(sectorSize));
    EVP_CIPHER_CTX_free(ctx);
    if (m.mode != SectorMode::CbcElephant)
        return;

    // The diffuser works on 32-bit words: 128 of them for a 512-byte sector, 1024 for a 4096-byte
    // one.
    const std::size_t n = sectorSize / 4;
    std::vector<std::uint32_t> d(n);
    std::memcpy(d.data(), s, sectorSize);
    // The r == 0 case is handled apart because shifting a 32-bit value by 32 is undefined.
    auto rotl = [](std::uint32_t x, unsigned r) { return r == 0 ? x : (x << r) | (x >> (32 - r)); };
    const unsigned rb[4] = {0, 10, 0, 25}, ra[4] = {9, 0, 13, 0};
    // Three passes: each word gains the XOR of the word two ahead and the word five ahead, rotated
    // by rb[i % 4], with indices wrapping modulo n.
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < n; ++i)
            d[i] += d[(i + 2) % n] ^ rotl(d[(i + 5) % n], rb[i % 4]);
    // Five passes that look two and five words back; writing (i + n - k) % n keeps the unsigned
    // index from underflowing when i < k.
    for (int c = 0; c < 5; ++c)
        for (std::size_t i = 0; i < n; ++i)
            d[i] += d[(i + n - 2) % n] ^ rotl(d[(i + n - 5) % n], ra[i % 4]);
    std::memcpy(s, d.data(), sectorSize);
    // The second sector-key block starts from the same offset bytes with byte 15 forced to 0x80,
    // so its input differs from k0's.
    Block128 high = Le128(o);
    high[15] = 0x80;
    // The sector key comes from the key half that starts at byte 32, so key must hold at least 32
    // + aesKeyBytes bytes.
    const Block128 k0 = AesEncryptBlock(key.data() + 32, m.aesKeyBytes, Le128(o));
    const Block128 k1 = AesEncryptBlock(key.data() + 32, m.aesKeyBytes, high);
    // k0 covers bytes 0 to 15 of each 32-byte stretch and k1 bytes 16 to 31: byte 40 is XORed with
    // k0[8], and byte 50 with k1[2].
    for (std::size_t i = 0; i < sectorSize; ++i)
        s[i] ^= (i % 32 < 16 ? k0[i % 16] : k1[i % 16]);
}

TEST(SyntheticPrimitives, EverySectorMethodIsUndoneByTheDecryptDirection)
{
    // Codes 0x8000 through 0x8005 are six methods, each tried at both sector sizes: 12 cases.
    for (std::uint16_t code = 0x8000; code <= 0x8005; ++code) {
        for (std::size_t sectorSize : {512u, 4096u}) {
            SCOPED_TRACE(std::string(LookupMethod(code).name) + " / " + std::to_string(sectorSize));
            const FveMethod& m = LookupMethod(code);
            // code * 7 + sectorSize gives a different seed to each of the 12 cases.
            SeededBytes random(code * 7 + sectorSize);
            // The key is the method's full payload, so Elephant keys also carry the half used for
            // the sector key.
            Bytes key(m.payloadBytes);
            random.Fill(key.data(), key.size());
            Bytes plain(sectorSize);
            random.Fill(plain.data(), plain.size());
            // The base is a multiple of both sector sizes, so the offset stays sector-aligned and
            // nonzero.
            const std::uint64_t offset = 0x2A2D000 + 3 * sectorSize;

            SectorEncryptor encryptor(m, key, sectorSize);
            Bytes sector = plain, elsewhere = plain;
            encryptor.Encrypt(offset, sector.data());
            // The same plaintext one sector further on must encrypt differently.
            encryptor.Encrypt(offset + sectorSize, elsewhere.data());
            EXPECT_NE(sector, plain);
            EXPECT_NE(sector, elsewhere) << "the sector offset must key the encryption";
            // Decrypting with the independent reference, rather than the writer's own code, means
            // the test cannot pass just because both directions share the same mistake.
            ReferenceDecrypt(m, key, sectorSize, offset, sector.data());
            EXPECT_EQ(sector, plain);
        }
    }
}

class SyntheticVolumeFiles : public ::testing::Test
{
protected:
    // The buffer starts zeroed, so if the file is shorter than offset + size, the unread tail
    // stays zero.
    Bytes ReadAt(const std::string& path, std::uint64_t offset, std::size_t size)
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        Bytes b(size);
        in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(size));
        return b;
    }
    // Joins name onto this test's scratch folder.
    std::string Path(const char* name) const { return m_dir / name; }

    ScratchFolder m_dir;
};

// A clear-key volume needs no key stretch, so these run quickly.
SyntheticVolumeSettings ClearKeySpec()
{
    SyntheticVolumeSettings settings;
    settings.protectors = {Protector::Clear()};
    return settings;
}

TEST_F(SyntheticVolumeFiles, MetadataDamageBreaksWhatEachKindPromises)
{
    // Garbled must break copy 1's CRC; ForgedCrc changes the content but keeps the CRC matching.
    struct Case {
        MetadataDamage damage;
        bool crcHolds;
    };
    for (const Case& c : {Case{MetadataDamage::Garbled, false}, Case{MetadataDamage::ForgedCrc, true}}) {
        SyntheticVolumeSettings settings = ClearKeySpec();
        // Only copy 1 is damaged; the other two stay as written.
        settings.damage = {c.damage, MetadataDamage::None, MetadataDamage::None};
        const SyntheticVolume v = WriteSyntheticVolume(settings, Path("image"));
        const Bytes first = ReadAt(Path("image"), v.layout.metadataOffsets[0], 4096);
        const Bytes second = ReadAt(Path("image"), v.layout.metadataOffsets[1], 4096);
        // Bytes 8 and 9 hold a u16 count of 16-byte units covered by the CRC, and the CRC sits 4
        // bytes after them. For example, a count of 5 covers bytes 0 to 79 and the CRC is read at
        // bytes 84 to 87.
        const std::size_t covered = std::size_t(first[8] | first[9] << 8) * 16;
        EXPECT_EQ(Crc32(second.data(), covered), Le32(second, covered + 4)) << "copy 2 must stay intact";
        EXPECT_EQ(Crc32(first.data(), covered) == Le32(first, covered + 4), c.crcHolds);
        // With either kind of damage, copy 1's bytes still differ from copy 2's.
        EXPECT_NE(first, second);
    }
}

TEST_F(SyntheticVolumeFiles, PartialBoundaryInsideTheRelocatedAreaStoresItsTailInTheClear)
{
    SyntheticVolumeSettings settings = ClearKeySpec();
    const VolumeLayout planned = PlanLayout(settings);
    // The boundary falls halfway through the relocated area: with 0x2000 relocated bytes it lands
    // at relocatedOffset + 0x1000.
    settings.encryptedSize = planned.relocatedOffset + planned.relocatedLength / 2;
    // The third argument asks for the plain, expected volume, whose first bytes are what the
    // relocated area stores.
    const SyntheticVolume v = WriteSyntheticVolume(settings, Path("image"), Path("expected"));
    const std::size_t half = static_cast<std::size_t>(v.layout.relocatedLength / 2);
    const Bytes head = ReadAt(Path("expected"), 0, 2 * half);
    const Bytes stored = ReadAt(Path("image"), v.layout.relocatedOffset, 2 * half);
    // The half before encryptedSize is stored encrypted, so it must differ from the plain head.
    EXPECT_NE(Bytes(head.begin(), head.begin() + half), Bytes(stored.begin(), stored.begin() + half));
    // The half past encryptedSize is stored in the clear and must equal it byte for byte.
    EXPECT_EQ(Bytes(head.begin() + half, head.end()), Bytes(stored.begin() + half, stored.end()));
    // The boot sector that tells the reader the volume size: NTFS total sectors + 1.
    EXPECT_EQ(HexText(head.data() + 3, 8), HexText(reinterpret_cast<const std::uint8_t*>("NTFS    "), 8));
    // (count + 1) times the sector size must give the volume size: 204799 + 1 sectors of 512 bytes
    // make 104857600.
    EXPECT_EQ((Le32(head, 0x28) + 1ull) * settings.sectorSize, settings.volumeSize);
}

TEST(SyntheticLayout, RejectsVolumesTheFormatCannotHold)
{
    struct Case {
        const char* what;
        void (*edit)(SyntheticVolumeSettings&);
    };
    // Each edit breaks one check of PlanLayout on an otherwise valid clear-key volume. In the To
    // Go case, the 2 MiB volume puts its copies at 0x80000, 0x100000 and 0x180000, and its 1 MiB
    // head from 0 runs into copy 1.
    const Case cases[] = {
        {"odd sector size", [](SyntheticVolumeSettings& s) { s.sectorSize = 1024; }},
        {"encrypted size past the volume", [](SyntheticVolumeSettings& s) { s.encryptedSize = s.volumeSize + 512; }},
        {"boundary inside the volume head", [](SyntheticVolumeSettings& s) { s.encryptedSize = 4096; }},
        {"relocated area over copy 2", [](SyntheticVolumeSettings& s) { s.relocatedSectors = 4096; }},
        {"To Go head too large for a small volume",
         [](SyntheticVolumeSettings& s) { s.form = VolumeForm::ToGo, s.volumeSize = 2u << 20; }},
    };
    for (const Case& c : cases) {
        SyntheticVolumeSettings settings = ClearKeySpec();
        c.edit(settings);
        EXPECT_THROW(PlanLayout(settings), std::invalid_argument) << c.what;
    }
}

}  // namespace
