// Read errors returned by the kernel itself: an image served through a FUSE file system that fails
// reads with EIO in chosen ranges, read by the platform's file source, the salvaging reader and the
// decryption library exactly as they read a failing disk.
#include "bitlocker/disk_library.h"
#include "disk_folder.h"
#include "faulty_fuse_file.h"
#include "loop_device.h"
#include "platform/file_source.h"
#include "recovery/unreadable_list_summary.h"
#include "tests/bitlocker/real_volumes.h"
#include "salvage/salvaging_reader.h"
#include "scan/cbitlockerpartitionscanner.h"
#include "tests/bitlocker_synth/decrypt_library_runner.h"
#include "tests/bitlocker_synth/seeded_bytes.h"
#include "tests/bitlocker/volume_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace kb::bitlocker;
using kb::salvage::ByteRange;
using kb::synth::DecryptLibraryRunner;
using kb::synth::NamesIn;
using kb::synth::ScratchFolder;

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kMiB = 1u << 20;

TEST(FaultyFuseFileTest, TheKernelFailsExactlyTheChosenSectors)
{
    ScratchFolder folder;
    std::vector<std::uint8_t> bytes(4 * kMiB);
    kb::synth::SeededBytes(7).Fill(bytes.data(), bytes.size());
    std::ofstream(folder / "disk.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    FaultyFuseFile file(folder / "disk.img");
    SKIP_WITHOUT_FUSE(file);
    const std::uint64_t bad = kMiB + 3 * kSector;
    file.Fail(bad, kSector);

    kb::platform::SourceOpenError error;
    auto source = kb::platform::FileSource::Open(file.Path(), &error);
    ASSERT_TRUE(source) << "the served file opens as a source";
    EXPECT_EQ(source->Size(), bytes.size());
    std::vector<std::uint8_t> buffer(64 * 1024);
    const kb::platform::ReadResult failed = source->ReadAt(kMiB, buffer.data(), buffer.size());
    EXPECT_EQ(failed.status, kb::platform::ReadStatus::Failed);
    EXPECT_EQ(failed.errorNumber, EIO);
    // The sectors on either side read: no page cache or read-ahead widens the failing range.
    for (const std::uint64_t at : {bad - kSector, bad + kSector})
        EXPECT_EQ(source->ReadAt(at, buffer.data(), kSector).status, kb::platform::ReadStatus::Complete) << at;

    std::vector<std::uint8_t> image(bytes.size());
    kb::salvage::SalvagingReader reader(*source, kb::salvage::DecryptionRules());
    const kb::salvage::SalvagedRead read = reader.Read(0, image.data(), image.size());
    EXPECT_EQ(read.notRead, (std::vector<ByteRange>{{bad, kSector}}));
    std::fill(bytes.begin() + bad, bytes.begin() + bad + kSector, 0);
    EXPECT_TRUE(image == bytes) << "every other byte read as it is, the failing sector zeros";
    EXPECT_GT(file.FailuresIn(bad, kSector), 0u);
}

// The AES-128-CBC sample: its three metadata copies, each in a 64 KiB region, and its relocated
// boot sectors.
constexpr const char* kCbcVolume = "bitlk-aes-cbc-128";
constexpr std::uint64_t kCbcCopies[3] = {0x2195000, 0x2c1d000, 0x373a000};
constexpr std::uint64_t kCbcRelocated = 0x21a5000;

// The library run as the decryption worker runs it, on the sample served through FUSE with the
// given sectors failing; the clean image, decrypted once, is the judge.
class KernelReadErrorDecryptionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!RealVolumes::Get().Available())
            return;
        s_reference = new ScratchFolder;
        const DecryptLibraryRunner library(KB_DECRYPT_LIBRARY);
        library.Main({"disk", "-V", RealVolumes::Get().Image(kCbcVolume), RecoveryArgument(), Reference()});
    }
    static void TearDownTestSuite()
    {
        delete s_reference;
        s_reference = nullptr;
    }
    static std::string RecoveryArgument() { return "-p" + RealVolumes::Get().Info(kCbcVolume).recoveryPassword; }
    static std::string Reference() { return *s_reference / "reference.img"; }

    // Decrypts the sample with `failing` unreadable; the result code.
    int Decrypt(const std::vector<ByteRange>& failing)
    {
        for (const ByteRange& range : failing)
            m_file.Fail(range.offset, range.length);
        return m_library.Main({"disk", "-V", m_file.Path(), RecoveryArgument(), Output()});
    }
    std::string Output() const { return m_out / "out.img"; }

    // The output equals the reference except the given ranges, which are zeros.
    void ExpectReferenceWithZeros(const std::vector<ByteRange>& zeros) const
    {
        ASSERT_EQ(FileSha256(Reference()), RealVolumes::Get().Info(kCbcVolume).sha256);
        ASSERT_EQ(FileSize(Output()), FileSize(Reference()));
        std::uint64_t next = 0;
        for (const ByteRange& range : zeros) {
            EXPECT_TRUE(ReadFileBytes(Output(), next, range.offset - next) == ReadFileBytes(Reference(), next, range.offset - next));
            EXPECT_EQ(ReadFileBytes(Output(), range.offset, range.length), std::vector<std::uint8_t>(range.length, 0));
            EXPECT_NE(ReadFileBytes(Reference(), range.offset, range.length), std::vector<std::uint8_t>(range.length, 0))
                << "the sample has data there, so zeros show the sector was not read";
            next = range.End();
        }
        if (zeros.empty())
            EXPECT_EQ(FileSha256(Output()), RealVolumes::Get().Info(kCbcVolume).sha256);
        else
            EXPECT_TRUE(ReadFileBytes(Output(), next, FileSize(Output()) - next) ==
                        ReadFileBytes(Reference(), next, FileSize(Reference()) - next));
    }

    static ScratchFolder* s_reference;
    FaultyFuseFile m_file{RealVolumes::Get().Available() ? RealVolumes::Get().Image(kCbcVolume) : "/nonexistent"};
    DecryptLibraryRunner m_library{KB_DECRYPT_LIBRARY};
    ScratchFolder m_out;
};

ScratchFolder* KernelReadErrorDecryptionTest::s_reference = nullptr;

TEST_F(KernelReadErrorDecryptionTest, AnUnreadableDataSectorIsZerosAndListed)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    SKIP_WITHOUT_FUSE(m_file);
    const ByteRange bad{0x1000200, kSector};
    EXPECT_EQ(Decrypt({bad}), kResultDoneWithUnreadable);
    EXPECT_GT(m_file.FailuresIn(bad.offset, bad.length), 0u);
    EXPECT_EQ(ReadTextFile(Output() + ".unreadable.txt"), "16777728 512\n");
    ExpectReferenceWithZeros({bad});
}

// The image's first sector is the relocated boot sector, stored elsewhere in the volume.
TEST_F(KernelReadErrorDecryptionTest, AnUnreadableRelocatedBootSectorIsZerosAndListed)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    SKIP_WITHOUT_FUSE(m_file);
    EXPECT_EQ(Decrypt({{kCbcRelocated, kSector}}), kResultDoneWithUnreadable);
    EXPECT_GT(m_file.FailuresIn(kCbcRelocated, kSector), 0u);
    EXPECT_EQ(ReadTextFile(Output() + ".unreadable.txt"), "0 512\n");
    ExpectReferenceWithZeros({{0, kSector}});
}

// An image written onto a device: the device has no folder for the list, which goes to the current
// folder under the device's name, where the window and the command line look for it.
TEST_F(KernelReadErrorDecryptionTest, TheListOfAnImageOnADeviceIsInTheCurrentFolder)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    SKIP_WITHOUT_FUSE(m_file);
    const std::string backing = m_out / "device.img";
    std::ofstream(backing).close();
    TruncateFile(backing, FileSize(Reference()));
    LoopDevice device(backing);
    SKIP_WITHOUT_LOOP_DEVICE(device);
    const std::string before = std::filesystem::current_path().string();
    std::filesystem::current_path(m_out.Path());
    const ByteRange bad{0x1000200, kSector};
    m_file.Fail(bad.offset, bad.length);
    const int result = m_library.Main({"disk", "-V", m_file.Path(), RecoveryArgument(), device.Path()});
    const kb::recovery::UnreadableListSummary summary = kb::recovery::SummariseUnreadableList(device.Path());
    std::filesystem::current_path(before);

    EXPECT_EQ(result, kResultDoneWithUnreadable);
    EXPECT_GT(m_file.FailuresIn(bad.offset, bad.length), 0u);
    const std::string list = m_out / (std::filesystem::path(device.Path()).filename().string() + ".unreadable.txt");
    EXPECT_EQ(summary.path, list);
    EXPECT_TRUE(summary.read);
    EXPECT_EQ(summary.sectors, 1u);
    EXPECT_EQ(ReadTextFile(list), "16777728 512\n");
    EXPECT_EQ(ReadFileBytes(device.Path(), bad.offset, bad.length), std::vector<std::uint8_t>(bad.length, 0));
}

TEST_F(KernelReadErrorDecryptionTest, AnUnreadableMetadataCopyGivesWayToTheNext)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    SKIP_WITHOUT_FUSE(m_file);
    EXPECT_EQ(Decrypt({{kCbcCopies[0], kSector}}), kResultDone);
    EXPECT_GT(m_file.FailuresIn(kCbcCopies[0], kSector), 0u);
    ExpectReferenceWithZeros({});
    EXPECT_EQ(NamesIn(m_out.Path()), (std::set<std::string>{"out.img"}));
}

TEST_F(KernelReadErrorDecryptionTest, EveryMetadataCopyUnreadableFailsAndWritesNothing)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    SKIP_WITHOUT_FUSE(m_file);
    EXPECT_EQ(Decrypt({{kCbcCopies[0], kSector}, {kCbcCopies[1], kSector}, {kCbcCopies[2], kSector}}), kResultNotBitLocker);
    for (const std::uint64_t copy : kCbcCopies)
        EXPECT_GT(m_file.FailuresIn(copy, kSector), 0u) << copy;
    EXPECT_TRUE(NamesIn(m_out.Path()).empty());
}

// A disk holding the sample twice, served through FUSE as the disk the scan opens, with one
// unreadable sector before the first volume, one in its first metadata copy, one after both, and
// a dead region that ends eight sectors before the second volume: the skip-ahead jumps over that
// volume's header, and reading back finds it.
TEST(KernelReadErrorScanTest, FindsTheVolumesAndListsWhatItCouldNotRead)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::uint64_t volumeSize = FileSize(RealVolumes::Get().Image(kCbcVolume));
    const std::uint64_t first = kMiB, second = first + volumeSize + kMiB, diskSize = second + volumeSize + 2 * kMiB;
    // Drive 1 holds the bytes; drive 0, the one scanned, is the FUSE file serving them.
    DiskFolder disks;
    disks.CreateDisk(1, diskSize);
    disks.CopyFileInto(1, first, RealVolumes::Get().Image(kCbcVolume));
    disks.CopyFileInto(1, second, RealVolumes::Get().Image(kCbcVolume));
    FaultyFuseFile file(disks.DiskPath(1));
    SKIP_WITHOUT_FUSE(file);
    ASSERT_EQ(::symlink(file.Path().c_str(), disks.DiskPath(0).c_str()), 0);
    const std::vector<std::uint64_t> bad = {first / 2, first + kCbcCopies[0], diskSize - kMiB};
    for (const std::uint64_t at : bad)
        file.Fail(at, kSector);
    const ByteRange dead{first + volumeSize, second - 8 * kSector - (first + volumeSize)};
    file.Fail(dead.offset, dead.length);

    CBitLockerPartitionScanner scanner;
    std::vector<std::pair<DWORDLONG, DWORDLONG>> found;
    QObject::connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition,
                     [&found](DWORDLONG sector, BYTE, DWORDLONG size) { found.emplace_back(sector, size); });
    ASSERT_TRUE(scanner.Open("\\\\.\\PHYSICALDRIVE0", true));
    scanner.ScanRange(0, diskSize / kSector);

    EXPECT_EQ(scanner.LastOutcome(), ScanOutcome::Completed);
    EXPECT_EQ(found, (std::vector<std::pair<DWORDLONG, DWORDLONG>>{{first / kSector, volumeSize}, {second / kSector, volumeSize}}))
        << "the volume whose first metadata copy cannot be read is found whole from the next copy";
    // Exactly the sectors that failed in what the scan read are listed; the metadata copy was only
    // looked up (the volume was found whole from the next one and its bytes passed over).
    EXPECT_EQ(scanner.UnreadRanges(), (std::vector<ByteRange>{{bad[0], kSector}, dead, {bad[2], kSector}}));
    for (const std::uint64_t at : bad)
        EXPECT_GT(file.FailuresIn(at, kSector), 0u) << at;
    EXPECT_LE(file.FailuresIn(dead.offset, dead.length), 60u) << "the dead region is not read sector by sector";
}

}  // namespace
