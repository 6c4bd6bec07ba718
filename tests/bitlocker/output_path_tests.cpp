// The decrypted image reaches its output bit-exactly by every write path: direct writes to a file
// and to a block device, writes through the page cache where direct ones are switched off, and
// the fallback where the device refuses a direct write (a 4 KiB tail on a device of 8 KiB sectors);
// and a volume on a block device is read past the page cache or through it alike.
#include "bitlocker/disk_library.h"
#include "buffered_io_only.h"
#include "loop_device.h"
#include "real_volumes.h"
#include "tests/bitlocker_synth/decrypt_library_runner.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/synthetic_volume.h"
#include "volume_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace kb::bitlocker;
using kb::synth::DecryptLibraryRunner;
using kb::synth::ScratchFolder;

namespace {

enum class Writes { Direct, Buffered };

std::string Describe(Writes writes) { return writes == Writes::Direct ? "direct writes" : "buffered writes only"; }

// SHA-256 of the first `size` bytes of a file.
std::string PrefixSha256(const std::string& path, std::uint64_t size)
{
    Sha256Text sha;
    constexpr std::size_t kStep = 4u << 20;
    for (std::uint64_t offset = 0; offset < size; offset += kStep) {
        const std::vector<std::uint8_t> bytes =
            ReadFileBytes(path, offset, static_cast<std::size_t>(std::min<std::uint64_t>(kStep, size - offset)));
        sha.Update(bytes.data(), bytes.size());
    }
    return sha.Finish();
}

class OutputPathTest : public ::testing::Test
{
protected:
    int Decrypt(const std::string& source, const std::string& password, const std::string& output, Writes writes,
                std::uint64_t offset = 0)
    {
        std::optional<BufferedIoOnly> bufferedOnly;
        if (writes == Writes::Buffered)
            bufferedOnly.emplace();
        return m_library.Main(DecryptLibraryRunner::WorkerArguments(source, offset, password, output));
    }

    DecryptLibraryRunner m_library{KB_DECRYPT_LIBRARY};
    ScratchFolder m_scratch;
};

class RealVolumeOutputTest : public OutputPathTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(RealVolumeOutputTest, EveryWritePathGivesTheReferenceImage)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const TestVolume& info = RealVolumes::Get().Info(GetParam());
    const std::string image = RealVolumes::Get().Image(GetParam());
    for (Writes writes : {Writes::Direct, Writes::Buffered}) {
        SCOPED_TRACE(Describe(writes));
        const std::string out = m_scratch / "out.img";
        ASSERT_EQ(Decrypt(image, info.recoveryPassword, out, writes), kResultDone);
        EXPECT_EQ(FileSha256(out), info.sha256);
        EXPECT_EQ(FileSize(out), FileSize(image));
    }
}

INSTANTIATE_TEST_SUITE_P(AllMethods, RealVolumeOutputTest, ::testing::ValuesIn(kRealVolumeNames));

TEST_F(OutputPathTest, ABlockDeviceGetsTheImageByEitherPath)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const char* const name = "bitlk-aes-xts-128";
    const TestVolume& info = RealVolumes::Get().Info(name);
    const std::string image = RealVolumes::Get().Image(name);
    const std::string backing = m_scratch / "device.img";
    WriteTextFile(backing, "");
    TruncateFile(backing, FileSize(image) + (1u << 20));
    for (Writes writes : {Writes::Direct, Writes::Buffered}) {
        SCOPED_TRACE(Describe(writes));
        WriteFileBytes(backing, 0, std::vector<std::uint8_t>(1u << 20, 0xEE));  // not the image's bytes
        {
            LoopDevice device(backing);
            SKIP_WITHOUT_LOOP_DEVICE(device);
            ASSERT_EQ(Decrypt(image, info.recoveryPassword, device.Path(), writes), kResultDone);
        }
        EXPECT_EQ(PrefixSha256(backing, FileSize(image)), info.sha256);
    }
}

TEST_P(RealVolumeOutputTest, AVolumeOnABlockDeviceIsReadByEitherPath)
{
    // The volume starts 1 MiB into the device, behind bytes that are not its own; the device is
    // read past the page cache, or through it where direct transfers are switched off.
    SKIP_WITHOUT_REAL_VOLUMES();
    const TestVolume& info = RealVolumes::Get().Info(GetParam());
    const std::string image = RealVolumes::Get().Image(GetParam());
    const std::string backing = m_scratch / "device.img";
    constexpr std::uint64_t kStart = 1u << 20;
    WriteTextFile(backing, "");
    WriteFileBytes(backing, 0, std::vector<std::uint8_t>(kStart, 0xEE));
    WriteFileBytes(backing, kStart, ReadFileBytes(image, 0, static_cast<std::size_t>(FileSize(image))));
    LoopDevice device(backing);
    SKIP_WITHOUT_LOOP_DEVICE(device);
    for (Writes writes : {Writes::Direct, Writes::Buffered}) {
        SCOPED_TRACE(Describe(writes));
        const std::string out = m_scratch / "out.img";
        ASSERT_EQ(Decrypt(device.Path(), info.recoveryPassword, out, writes, kStart), kResultDone);
        EXPECT_EQ(FileSha256(out), info.sha256);
    }
}

// Synthetic volumes of both AES-128 methods, whole chunks and a short last one, 512-byte and
// 4 KiB sectors.
struct SyntheticCase {
    const char* name;
    std::uint16_t method;
    std::uint32_t sectorSize;
    std::uint64_t volumeSize;
};
const SyntheticCase kSyntheticCases[] = {
    {"xts, a 4 KiB chunk after a whole one", 0x8004, 512, (8u << 20) + 4096},
    {"cbc+elephant", 0x8000, 512, (4u << 20) + 12288},
    {"cbc+elephant, 4 KiB sectors", 0x8000, 4096, (12u << 20) + 4096},
};

TEST_F(OutputPathTest, SyntheticVolumesGiveTheirImagesByEitherPath)
{
    for (const SyntheticCase& c : kSyntheticCases) {
        kb::synth::SyntheticVolumeSettings settings;
        settings.method = c.method;
        settings.sectorSize = c.sectorSize;
        settings.volumeSize = c.volumeSize;
        const std::string password = kb::synth::MakeRecoveryPassword(settings.method);
        settings.protectors = {kb::synth::Protector::Recovery(password)};
        const kb::synth::SyntheticVolume volume =
            WriteSyntheticVolume(settings, m_scratch / "volume.img", m_scratch / "expected.img");
        const std::string expected = FileSha256(m_scratch / "expected.img");
        for (Writes writes : {Writes::Direct, Writes::Buffered}) {
            SCOPED_TRACE(std::string(c.name) + ", " + Describe(writes));
            ASSERT_EQ(Decrypt(m_scratch / "volume.img", password, m_scratch / "out.img", writes), kResultDone);
            EXPECT_EQ(FileSize(m_scratch / "out.img"), volume.expectedSize);
            EXPECT_EQ(FileSha256(m_scratch / "out.img"), expected);
        }
    }
}

TEST_F(OutputPathTest, ADirectWriteTheDeviceRefusesIsWrittenThroughTheCache)
{
    // A volume 4 KiB longer than whole 8 KiB sectors: every chunk but the last goes direct, and the
    // device refuses the last, 4 KiB long, as a direct write.
    kb::synth::SyntheticVolumeSettings settings;
    settings.method = 0x8004;
    settings.volumeSize = (8u << 20) + 4096;  // one whole chunk, then the tail
    const std::string password = kb::synth::MakeRecoveryPassword(settings.method);
    settings.protectors = {kb::synth::Protector::Recovery(password)};
    const kb::synth::SyntheticVolume volume =
        WriteSyntheticVolume(settings, m_scratch / "volume.img", m_scratch / "expected.img");
    const std::string backing = m_scratch / "device.img";
    WriteTextFile(backing, "");
    TruncateFile(backing, settings.volumeSize + 4096);
    LoopDevice device(backing, 0, 0, 8192);
    SKIP_WITHOUT_LOOP_DEVICE(device);
    ASSERT_EQ(Decrypt(m_scratch / "volume.img", password, device.Path(), Writes::Direct), kResultDone);
    EXPECT_EQ(PrefixSha256(backing, volume.expectedSize), FileSha256(m_scratch / "expected.img"));
}

}  // namespace
