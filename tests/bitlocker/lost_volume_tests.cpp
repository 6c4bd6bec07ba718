// Volumes whose first sectors are gone, found by the scanner from their metadata and decrypted
// whole by the library from the scan's row, with and without the metadata position it passes.
#include "bitlocker/disk_library.h"
#include "damaged_volume.h"
#include "disk_folder.h"
#include "real_volumes.h"
#include "scan/cbitlockerpartitionscanner.h"
#include "tests/bitlocker_synth/decrypt_library_runner.h"
#include "volume_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kb::bitlocker;
using kb::synth::DecryptLibraryRunner;

namespace {

constexpr std::uint64_t kStartSector = 12345;  // odd, and not a multiple of any larger sector size

// One scan result: the start sector and the metadata position, which is 0 for a row found from a
// header.
struct Row {
    DWORDLONG startSector;
    DWORDLONG metadataPosition;
};

// The rows a whole-disk scan reports from metadata (those found by a header are not wanted here).
std::vector<Row> ScanFromMetadata(const std::string& diskPath, std::uint64_t diskBytes)
{
    CBitLockerPartitionScanner scanner;
    std::vector<Row> rows;
    // Rows from metadata carry their position; rows found from a header get 0, which PlaceAndScan
    // refuses.
    QObject::connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindVolumeFromMetadata,
                     [&rows](DWORDLONG start, BYTE, DWORDLONG, DWORDLONG position) { rows.push_back({start, position}); });
    QObject::connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition,
                     [&rows](DWORDLONG start, BYTE, DWORDLONG) { rows.push_back({start, 0}); });
    // The scan range counts 512-byte sectors, so diskBytes / 512 covers the whole disk. If Open
    // fails, no rows come back.
    if (scanner.Open(diskPath.c_str(), true))
        scanner.ScanRange(0, diskBytes / 512);
    return rows;
}

// The serial of a decrypted boot sector as images.conf writes it: NTFS's 64 bits, FAT's 32 as XXXX-XXXX.
std::string Serial(const std::vector<std::uint8_t>& boot)
{
    char text[32];
    // The bytes "NTFS    " at 3–10 select NTFS: the 8 bytes at 0x48 are read little-endian, with
    // byte 0x4F highest, and printed as 16 hex digits. Any other boot sector gives the
    // little-endian 32 bits at 0x27: bytes 78 56 34 12 read as 0x12345678 and print as 1234-5678.
    if (std::string(boot.begin() + 3, boot.begin() + 11) == "NTFS    ") {
        unsigned long long v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | boot[0x48 + static_cast<std::size_t>(i)];
        std::snprintf(text, sizeof text, "%016llX", v);
    } else {
        const unsigned v = boot[0x27] | (boot[0x28] << 8) | (boot[0x29] << 16) | (static_cast<unsigned>(boot[0x2A]) << 24);
        std::snprintf(text, sizeof text, "%04X-%04X", v >> 16, v & 0xFFFF);
    }
    return text;
}

class LostVolumeTest : public ::testing::TestWithParam<const char*>
{
protected:
    // The volume at kStartSector of a disk with room behind it, damaged, and the scan's one row.
    std::optional<Row> PlaceAndScan(const VolumeDamage& damage)
    {
        const std::string image = RealVolumes::Get().Image(GetParam());
        // Disk bytes = (12345 + 1000) × 512 + image size: 12345 sectors before the volume and
        // 512000 bytes after it.
        m_diskBytes = (kStartSector + 1000) * 512 + FileSize(image);
        m_folder.CreateDisk(0, m_diskBytes);
        PlaceDamagedVolume(m_folder, 0, kStartSector, image, damage);
        const std::vector<Row> rows = ScanFromMetadata(m_folder.DiskPath(0), m_diskBytes);
        // Anything but exactly one row found from metadata counts as not found.
        if (rows.size() != 1 || rows[0].metadataPosition == 0)
            return std::nullopt;
        return rows[0];
    }

    kb::synth::DecryptRun Decrypt(const std::vector<std::string>& extra) const
    {
        // -o is in bytes: 12345 × 512 = 6320640.
        std::vector<std::string> args = {"disk", "-V", m_folder.DiskPath(0), "-o", std::to_string(kStartSector * 512)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("-p" + RealVolumes::Get().Info(GetParam()).recoveryPassword);
        args.push_back(Output());
        // A separate runner for each call; Run returns the outcome as a DecryptRun.
        return DecryptLibraryRunner(KB_DECRYPT_LIBRARY).Run(args);
    }

    std::string Output() const { return m_folder.Path() + "/out.img"; }

    DiskFolder m_folder;
    // Set by PlaceAndScan; Decrypt relies on the disk made there.
    std::uint64_t m_diskBytes = 0;
};

TEST_P(LostVolumeTest, ReformattedHeadDecryptsBitExactFromTheRowAndBySearching)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::optional<Row> row = PlaceAndScan({});
    ASSERT_TRUE(row);
    // The row must name the sector where the volume was placed.
    ASSERT_EQ(row->startSector, kStartSector);
    const std::string sha256 = RealVolumes::Get().Info(GetParam()).sha256;

    // -m passes the metadata position from the scan's row.
    ASSERT_EQ(Decrypt({"-m", std::to_string(row->metadataPosition)}).returnValue, kResultDone);
    EXPECT_EQ(FileSha256(Output()), sha256);
    // Removed so the second run is judged on its own output alone.
    std::remove(Output().c_str());
    ASSERT_EQ(Decrypt({}).returnValue, kResultDone);  // the library finds the metadata itself
    EXPECT_EQ(FileSha256(Output()), sha256);
}

TEST_P(LostVolumeTest, FirstMiBZeroedGivesTheFileSystemBack)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    VolumeDamage damage;
    damage.zeroFirstMiB = true;
    const std::optional<Row> row = PlaceAndScan(damage);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->startSector, kStartSector);
    const kb::synth::DecryptRun run = Decrypt({"-m", std::to_string(row->metadataPosition)});
    ASSERT_EQ(run.returnValue, kResultDone);
    // Every byte of the volume was written, despite the zeroed first MiB.
    EXPECT_EQ(run.writtenBytes, FileSize(RealVolumes::Get().Image(GetParam())));
    // The decrypted boot sector's serial matches the volume's recorded uuid, so the file system
    // begins where it should.
    EXPECT_EQ(Serial(ReadFileBytes(Output(), 0, 512)), RealVolumes::Get().Info(GetParam()).uuid);
}

// gtest allows only letters, digits and underscores in parameter names, so each '-' becomes '_'.
INSTANTIATE_TEST_SUITE_P(RealVolumes, LostVolumeTest, ::testing::ValuesIn(kRealVolumeNames), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
});

// A second suite, so the damage cases below run on the one CBC volume only.
class LostVolumeCases : public LostVolumeTest
{
};

TEST_P(LostVolumeCases, OneCopyLeftIsFoundAndDecrypted)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    VolumeDamage damage;
    // Copies 0 and 2 are zeroed, leaving copy 1.
    damage.zeroedCopies = {0, 2};
    const std::optional<Row> row = PlaceAndScan(damage);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->startSector, kStartSector);
    ASSERT_EQ(Decrypt({"-m", std::to_string(row->metadataPosition)}).returnValue, kResultDone);
    // The metadata regions are zeros in the image anyway.
    EXPECT_EQ(FileSha256(Output()), RealVolumes::Get().Info(GetParam()).sha256);
}

TEST_P(LostVolumeCases, HeaderAndMetadataBothGoneIsNoVolume)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    VolumeDamage damage;
    // All three copies zeroed: the scan returns no usable row, and the library finds no volume
    // without -m.
    damage.zeroedCopies = {0, 1, 2};
    EXPECT_FALSE(PlaceAndScan(damage));
    EXPECT_EQ(Decrypt({}).returnValue, kResultNotBitLocker);
    // Either no output file or an empty one.
    EXPECT_FALSE(FileSize(Output()) > 0);
}

TEST_P(LostVolumeCases, MetadataPositionOfAnotherVolumeIsRefused)
{
    SKIP_WITHOUT_REAL_VOLUMES();
    const std::optional<Row> row = PlaceAndScan({});
    ASSERT_TRUE(row);
    // One sector off: no copy names that place.
    EXPECT_EQ(Decrypt({"-m", std::to_string(row->metadataPosition + 512)}).returnValue, kResultNotBitLocker);
}

// The damage cases run on the CBC volume only.
INSTANTIATE_TEST_SUITE_P(CbcVolume, LostVolumeCases, ::testing::Values("bitlk-aes-cbc-128"));

TEST(LostVolumeSearch, StopDuringTheSearchEndsTheRunWithoutOutput)
{
    // A large disk without any volume: the search runs until it is stopped.
    DiskFolder folder;
    // A 64 GiB disk with no volume on it.
    folder.CreateDisk(0, 64ull << 30);
    const std::string output = folder.Path() + "/out.img";
    DecryptLibraryRunner library(KB_DECRYPT_LIBRARY);
    std::atomic<unsigned long long> searchTotal{0};
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        // Waits until the run reports progress; the ended flag lets the thread leave if main
        // returns first.
        while (library.SizeofDecryptData() == 0 && !ended)
            std::this_thread::yield();
        // The search total is read while the run is still going.
        searchTotal = library.SizeofVolume();
        library.StopRun();
    });
    const int result = library.Main({"disk", "-V", folder.DiskPath(0), "-o", "1048576", "-p" + std::string(
        "235818-357951-253979-013365-241120-245575-342914-591910"), output});
    ended = true;
    stopper.join();
    EXPECT_EQ(result, kResultStopped);
    // 64 GiB minus the 1 MiB offset: 68719476736 − 1048576 = 68718428160 bytes to search.
    EXPECT_EQ(searchTotal.load(), (64ull << 30) - (1 << 20));
    // A stopped search leaves no output.
    EXPECT_FALSE(FileSize(output) > 0);
}

}  // namespace
