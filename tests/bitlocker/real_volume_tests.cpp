// The real Windows volumes, opened and decrypted through the core API.
#include "bitlocker/bitlocker_volume.h"
#include "bitlocker/key_stretch.h"
#include "bitlocker/recovery_password.h"
#include "volume_files.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <openssl/evp.h>

using namespace kb::bitlocker;

namespace {

const char* const kVolumeNames[] = {
    "bitlk-aes-cbc-128",
    "bitlk-aes-cbc-elephant-128",
    "bitlk-aes-xts-128",
    "bitlk-togo-aes-cbc-128",
};

// The volumes are decompressed once for the whole program.
class RealVolumes
{
public:
    static RealVolumes& Get()
    {
        static RealVolumes volumes;
        return volumes;
    }
    bool Available() const { return !m_images.empty(); }
    const TestVolume& Info(const std::string& name) { return m_info.at(name); }
    const std::string& Image(const std::string& name) { return m_images.at(name); }
    ScratchFolder& Scratch() { return m_scratch; }

private:
    RealVolumes()
    {
        if (TestVolumesFolder().empty())
            return;
        m_info = LoadTestVolumes();
        for (const char* name : kVolumeNames) {
            const std::string path = DecompressTestVolume(name, m_scratch.Path());
            if (path.empty() || m_info.count(name) == 0) {
                m_images.clear();
                return;
            }
            m_images[name] = path;
        }
    }

    ScratchFolder m_scratch;
    std::map<std::string, TestVolume> m_info;
    std::map<std::string, std::string> m_images;
};

#define SKIP_WITHOUT_VOLUMES()                                                                   \
    if (!RealVolumes::Get().Available())                                                         \
        GTEST_SKIP() << "KESTRIN_TEST_VOLUMES is not set or its volumes cannot be decompressed; " \
                        "the real-volume tests are skipped"

Credentials RecoveryCredentials(const std::string& password)
{
    Credentials credentials;
    credentials.protection = kProtectionRecoveryPassword;
    credentials.initialKey = RecoveryPasswordInitialKey(ParseRecoveryPassword(password));
    return credentials;
}

Credentials UserCredentials(const std::string& password)
{
    Credentials credentials;
    credentials.protection = kProtectionUserPassword;
    credentials.initialKey = UserPasswordInitialKey(password);
    return credentials;
}

// SHA-256 of the whole decrypted image, read through BitLockerVolume::Read in odd-sized steps.
std::string ImageSha256(BitLockerVolume& volume)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    const std::size_t step = 3u << 20;  // not a divisor of the metadata or relocated offsets
    std::vector<std::uint8_t> buffer(step);
    bool ok = true;
    for (std::uint64_t offset = 0; ok && offset < volume.Size(); offset += step) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(step, volume.Size() - offset));
        ok = volume.Read(offset, buffer.data(), size);
        EVP_DigestUpdate(ctx, buffer.data(), size);
    }
    unsigned char digest[32];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return "read failed";
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

class RealVolumeTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RealVolumeTest, RecoveryPasswordGivesTheReferenceImage)
{
    SKIP_WITHOUT_VOLUMES();
    const TestVolume& info = RealVolumes::Get().Info(GetParam());
    BitLockerVolume volume;
    ASSERT_EQ(volume.Open(RealVolumes::Get().Image(GetParam()), 0), kResultDone);
    ASSERT_EQ(volume.Unlock(RecoveryCredentials(info.recoveryPassword), 2), kResultDone);
    EXPECT_EQ(volume.Size(), FileSize(RealVolumes::Get().Image(GetParam())));
    EXPECT_EQ(ImageSha256(volume), info.sha256);
}

TEST_P(RealVolumeTest, UserPasswordGivesTheReferenceImage)
{
    SKIP_WITHOUT_VOLUMES();
    const TestVolume& info = RealVolumes::Get().Info(GetParam());
    BitLockerVolume volume;
    ASSERT_EQ(volume.Open(RealVolumes::Get().Image(GetParam()), 0), kResultDone);
    ASSERT_EQ(volume.Unlock(UserCredentials(info.userPassword), 1), kResultDone);
    EXPECT_EQ(ImageSha256(volume), info.sha256);
}

INSTANTIATE_TEST_SUITE_P(AllMethods, RealVolumeTest, ::testing::ValuesIn(kVolumeNames));

}  // namespace
