// The information of the real sample volumes, as their images.conf lists it, read whole, with
// the first metadata copy damaged and with the header gone; and of synthetic volumes of the kinds
// the samples do not cover.
#include "fveformat/volume_info.h"
#include "partition/gpt_guid.h"
#include "test_volumes.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kb::bitlocker;

struct ByteRange {
    std::uint64_t begin, end;
};

// Reads a volume at the start of an image file, with the given ranges reading as zeros.
VolumeReader FileReader(std::ifstream& file, std::vector<ByteRange> zeroed = {})
{
    return [&file, zeroed](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
        file.clear();
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
        const std::size_t n = static_cast<std::size_t>(file.gcount());
        for (const ByteRange& r : zeroed)
            for (std::uint64_t at = std::max(r.begin, offset); at < std::min(r.end, offset + n); ++at)
                buffer[at - offset] = 0;
        return n;
    };
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string GuidOf(const Guid& guid) { return Lower(kb::gpt::GuidText(guid)); }

// The method each CIPHER of images.conf stands for: all four samples have 128-bit keys.
const std::map<std::string, std::string> kMethodOfCipher = {
    {"aes-cbc-eboiv", "AES-128-CBC"},
    {"aes-cbc-elephant", "AES-128-CBC+Elephant"},
    {"aes-xts-plain64", "AES-128-XTS"},
};

// The descriptions Windows wrote into the samples (listed in the test data's README as well).
const std::map<std::string, std::u16string> kDescriptions = {
    {"bitlk-aes-cbc-128", u"DESKTOP-NPM7RCA F: 7/3/2019"},
    {"bitlk-aes-cbc-elephant-128", u"WIN-TR6JK2CTSJC New Volume 8/13/2019"},
    {"bitlk-aes-xts-128", u"DESKTOP-NPM7RCA H: 7/4/2019"},
    {"bitlk-togo-aes-cbc-128", u"DESKTOP-NPM7RCA G: 7/3/2019"},
};

void ExpectSampleInfo(const VolumeInfo& info, const TestVolume& volume, std::uint64_t fileSize, const std::string& what)
{
    EXPECT_EQ(GuidOf(info.volumeGuid), volume.guid) << what;
    EXPECT_EQ(info.description, kDescriptions.at(volume.name)) << what;
    ASSERT_NE(MethodName(info.method), nullptr) << what;
    EXPECT_EQ(MethodName(info.method), kMethodOfCipher.at(volume.cipher)) << what;
    EXPECT_EQ(info.form, volume.name.find("togo") != std::string::npos ? VolumeForm::ToGo : VolumeForm::Windows7) << what;
    EXPECT_EQ(info.volumeSize, fileSize) << what;
    EXPECT_EQ(ConversionStateOf(info), ConversionState::Encrypted) << what;
    EXPECT_FALSE(info.copiesDisagree) << what;
    // Created in 2019: FILETIME between 2019-01-01 and 2020-01-01.
    EXPECT_GT(info.created, 131908608000000000ull) << what;
    EXPECT_LT(info.created, 132223104000000000ull) << what;
    std::set<std::pair<std::string, ProtectorKind>> protectors;
    for (const KeyProtector& p : info.protectors) {
        protectors.insert({GuidOf(p.id), p.kind});
        if (p.kind == ProtectorKind::RecoveryPassword)
            EXPECT_EQ(p.keyId, kb::gpt::GuidText(p.id).substr(0, 8)) << what;
        else
            EXPECT_EQ(p.keyId, "") << what;
    }
    EXPECT_EQ(protectors, (std::set<std::pair<std::string, ProtectorKind>>{
                              {volume.recoveryProtectorGuid, ProtectorKind::RecoveryPassword},
                              {volume.passwordProtectorGuid, ProtectorKind::Password}}))
        << what;
}

TEST(VolumeInfoReal, SampleVolumes)
{
    const auto volumes = LoadTestVolumes();
    if (volumes.empty())
        GTEST_SKIP() << "KESTRIN_TEST_VOLUMES is not set: the real BitLocker volumes are not available";
    kb::synth::ScratchFolder dir;
    for (const auto& [name, volume] : volumes) {
        std::ifstream image(DecompressTestVolume(name, dir.Path()), std::ios::binary | std::ios::ate);
        ASSERT_TRUE(image) << name;
        const std::uint64_t fileSize = static_cast<std::uint64_t>(image.tellg());

        const std::optional<VolumeInfo> whole = ReadVolumeInfo(FileReader(image));
        ASSERT_TRUE(whole) << name;
        ExpectSampleInfo(*whole, volume, fileSize, name);
        EXPECT_TRUE(whole->fromHeader) << name;
        EXPECT_EQ(whole->bytesPerSector, 512u) << name;
        EXPECT_EQ(whole->chosenCopy, 0u) << name;
        ASSERT_EQ(whole->copies.size(), 3u) << name;
        for (const MetadataCopyState& copy : whole->copies)
            EXPECT_TRUE(copy.intact) << name << " " << copy.offset;

        const std::uint64_t first = whole->copies[0].offset, second = whole->copies[1].offset;
        const ByteRange firstCopy = {first, first + 0x10000};
        // Byte 80 starts the volume GUID, which no sample has zero there: the CRC-32 fails.
        const std::optional<VolumeInfo> damaged = ReadVolumeInfo(FileReader(image, {{first + 80, first + 81}}));
        ASSERT_TRUE(damaged) << name;
        ExpectSampleInfo(*damaged, volume, fileSize, name + ", first copy damaged");
        EXPECT_EQ(damaged->chosenCopy, 1u) << name;
        EXPECT_FALSE(damaged->copies[0].intact) << name;

        // A quick format took the header (its first MiB), and copy 1 is gone: the copy a scan
        // found (copy 2) gives the same information. The To Go header area is larger than a MiB.
        const std::vector<ByteRange> lost = {{0, 1u << 20}, firstCopy};
        EXPECT_FALSE(ReadVolumeInfo(FileReader(image, lost))) << name;
        const std::optional<VolumeInfo> headerless = ReadVolumeInfo(FileReader(image, lost), second);
        ASSERT_TRUE(headerless) << name;
        EXPECT_FALSE(headerless->fromHeader) << name;
        EXPECT_EQ(headerless->bytesPerSector, 0u) << name;
        EXPECT_EQ(headerless->chosenCopy, 1u) << name;
        // Without its header a To Go volume's size is the metadata's, which is the file size here too.
        ExpectSampleInfo(*headerless, volume, fileSize, name + ", header gone");
    }
}

// Kinds the samples do not cover, through the synthetic writer: its description, its sector
// size, and its protectors in stored order.
TEST(VolumeInfoReal, SyntheticVolumes)
{
    using kb::synth::Protector;
    const std::string rp1 = "042647-302313-590458-071500-554323-116567-412181-516978";
    const std::string rp2 = "235818-357951-253979-013365-241120-245575-342914-591910";
    struct Case {
        const char* what;
        kb::synth::VolumeForm form;
        std::uint16_t method;
        std::uint32_t sectorSize;
        std::vector<Protector> protectors;
        VolumeForm expectedForm;
        std::vector<ProtectorKind> expectedKinds;
    };
    const Case cases[] = {
        {"AES-256-XTS on 4096-byte sectors, two recovery passwords", kb::synth::VolumeForm::Windows7, 0x8005, 4096,
         {Protector::Recovery(rp1), Protector::Recovery(rp2)}, VolumeForm::Windows7,
         {ProtectorKind::RecoveryPassword, ProtectorKind::RecoveryPassword}},
        {"To Go, clear key then password", kb::synth::VolumeForm::ToGo, 0x8004, 512,
         {Protector::Clear(), Protector::Password("anaconda")}, VolumeForm::ToGo,
         {ProtectorKind::ClearKey, ProtectorKind::Password}},
        {"Vista, AES-256-CBC+Elephant", kb::synth::VolumeForm::Vista, 0x8001, 512, {Protector::Recovery(rp1)},
         VolumeForm::Vista, {ProtectorKind::RecoveryPassword}},
    };
    kb::synth::ScratchFolder dir;
    for (const Case& c : cases) {
        kb::synth::SyntheticVolumeSettings settings;
        settings.form = c.form;
        settings.method = c.method;
        settings.sectorSize = c.sectorSize;
        settings.volumeSize = 8u << 20;
        settings.protectors = c.protectors;
        const kb::synth::SyntheticVolume volume = kb::synth::WriteSyntheticVolume(settings, dir / "image");
        std::ifstream image(dir / "image", std::ios::binary);
        const std::optional<VolumeInfo> info = ReadVolumeInfo(FileReader(image));
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->description, u"SYNTHETIC C: 1/1/2026") << c.what;
        EXPECT_EQ(info->form, c.expectedForm) << c.what;
        EXPECT_EQ(info->bytesPerSector, c.sectorSize) << c.what;
        EXPECT_EQ(info->method, c.method) << c.what;
        EXPECT_EQ(info->volumeSize, volume.expectedSize) << c.what;
        std::vector<ProtectorKind> kinds;
        std::set<std::string> keyIds;
        for (const KeyProtector& p : info->protectors) {
            kinds.push_back(p.kind);
            if (!p.keyId.empty())
                keyIds.insert(p.keyId);
        }
        EXPECT_EQ(kinds, c.expectedKinds) << c.what;
        // Each recovery password has its own ID.
        EXPECT_EQ(keyIds.size(), static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), ProtectorKind::RecoveryPassword)))
            << c.what;
    }
}

}  // namespace
