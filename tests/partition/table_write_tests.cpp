// The checked table write: nothing is written when the disk changed since the tables were read or
// its sectors are not 512 bytes, a write the device drops is reported, the areas go out in the
// order given so that one GPT copy stays whole, and a second writer is kept out.
#include "gpt_test_disk.h"
#include "partition/gpt_editor.h"
#include "partition/gpt_reader.h"
#include "partition/table_write.h"
#include "platform/last_error.h"
#include "sgdisk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kb::gpt;

constexpr std::uint64_t kDiskSectors = 65536;  // 32 MiB
// WriteTablesTo and OpenTableDevice are handed this name, and the tests then check disk 0 of the
// test folder, so the name is expected to reach that disk.
const char* const kDisk0 = "\\\\.\\PHYSICALDRIVE0";
// The disk starts with two partitions, so a table read back later with two entries is the old one
// and not the edited one.
const char* const kLayout = "-o -n 1:2048:+1M -t 1:ef00 -n 2:8192:+4M -t 2:0700";

// A real device with one fault put in front of it.
class FaultyDevice : public kb::TableDevice
{
public:
    // Each fault changes one behaviour and leaves every other call to go straight through to the
    // real device.
    enum class Fault { DropsWrites, FailsSecondWrite, Reports4096ByteSectors };
    FaultyDevice(std::unique_ptr<kb::TableDevice> real, Fault fault) : m_real(std::move(real)), m_fault(fault) {}

    std::uint32_t LogicalSectorSize() override
    {
        // Only the reported size is faked, so WriteTables has to refuse on this answer alone,
        // before it reaches the real device.
        return m_fault == Fault::Reports4096ByteSectors ? 4096 : m_real->LogicalSectorSize();
    }
    bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override
    {
        return m_real->ReadAt(offset, buffer, count);
    }
    bool WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t count) override
    {
        // Every call is counted, dropped ones too, so the first call makes the count 1.
        ++m_writes;
        // The write reports success but never reaches the disk, so only a read-back after the
        // write can find it.
        if (m_fault == Fault::DropsWrites)
            return true;
        // Regions go out backup first, so the test expects the second call to be the primary
        // region, numbered 1.
        if (m_fault == Fault::FailsSecondWrite && m_writes == 2)
            return false;
        return m_real->WriteAt(offset, buffer, count);
    }
    bool Flush() override { return m_real->Flush(); }

private:
    std::unique_ptr<kb::TableDevice> m_real;
    Fault m_fault;
    int m_writes = 0;
};


// Builds two regions, each with its byte offset, the bytes expected on disk now and the bytes to
// write, backup first and primary at offset 0. The new partition starts at sector 20480, past
// partition 2, which runs from 8192 for 4 MiB (8192 sectors) and so ends at 16383.
std::vector<kb::TableRegion> AddPartitionRegions(const Areas& before)
{
    const EditResult edit = AddBasicDataPartition(before, 20480, 2048, RandomGuid());
    EXPECT_EQ(edit.refusal, EditRefusal::None);
    return {{before.BackupAreaLba() * 512, before.backup, edit.areas.backup}, {0, before.primary, edit.areas.primary}};
}

class TableWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty string from MakeGptDisk means the disk was made; no test can run without it.
        ASSERT_EQ(MakeGptDisk(m_folder, 0, kDiskSectors, kLayout), "");
        m_before = ReadAreasOfDisk(0, kDiskSectors);
        // The regions are built from the tables as first read, so any later change to the disk
        // makes their expected bytes stale.
        m_regions = AddPartitionRegions(m_before);
    }

    kb::WriteOutcome WriteThrough(FaultyDevice::Fault fault)
    {
        // The device opens the real disk and is closed when this function returns.
        FaultyDevice device(kb::OpenTableDevice(kDisk0), fault);
        return kb::WriteTables(device, m_regions);
    }

    DiskFolder m_folder;
    Areas m_before;
    std::vector<kb::TableRegion> m_regions;
};

TEST_F(TableWriteTest, ATableChangedSinceItWasReadIsNotWritten)
{
    // Partition 3 is added after the regions were built, so the primary no longer holds the bytes
    // they expect.
    ASSERT_EQ(Sgdisk("-n 3:30000:+1M", m_folder.DiskPath(0)).exitCode, 0);
    const std::vector<std::uint8_t> changed = ReadWholeDisk(m_folder, 0);
    const kb::WriteOutcome outcome = kb::WriteTablesTo(kDisk0, m_regions);
    EXPECT_EQ(outcome.step, kb::WriteStep::ChangedOnDisk);
    EXPECT_EQ(outcome.regionsWritten, 0u);
    EXPECT_TRUE(ReadWholeDisk(m_folder, 0) == changed);
}

TEST_F(TableWriteTest, AChangeInTheLastAreaStopsTheFirstFromBeingWritten)
{
    // Only sector 0 changes; the backup area, written first, must not be written either.
    std::vector<std::uint8_t> mbr = m_folder.ReadAt(0, 0, 512);
    // Flipping one bit at byte 440 of sector 0 touches only the primary region. Because the
    // outcome names region 1 while nothing was written, every region has to be compared before the
    // first write.
    mbr[440] ^= 1;
    m_folder.WriteAt(0, 0, mbr);
    const std::vector<std::uint8_t> changed = ReadWholeDisk(m_folder, 0);
    const kb::WriteOutcome outcome = kb::WriteTablesTo(kDisk0, m_regions);
    EXPECT_EQ(outcome.step, kb::WriteStep::ChangedOnDisk);
    EXPECT_EQ(outcome.region, 1u);
    EXPECT_TRUE(ReadWholeDisk(m_folder, 0) == changed);
}

TEST_F(TableWriteTest, AWriteTheDeviceDropsIsReported)
{
    const kb::WriteOutcome outcome = WriteThrough(FaultyDevice::Fault::DropsWrites);
    // The read-back after region 0 fails, and regionsWritten stays 0, so a region counts as
    // written only once its read-back matches.
    EXPECT_EQ(outcome.step, kb::WriteStep::ReadBackMismatch);
    EXPECT_EQ(outcome.region, 0u);
    EXPECT_EQ(outcome.regionsWritten, 0u);
}

TEST_F(TableWriteTest, SectorsOtherThan512BytesAreRefusedBeforeAnythingIsWritten)
{
    // A snapshot of the whole disk is taken first, so the check can show that not one byte was
    // written.
    const std::vector<std::uint8_t> before = ReadWholeDisk(m_folder, 0);
    const kb::WriteOutcome outcome = WriteThrough(FaultyDevice::Fault::Reports4096ByteSectors);
    EXPECT_EQ(outcome.step, kb::WriteStep::SectorSizeNot512);
    EXPECT_EQ(outcome.sectorSize, 4096u);
    EXPECT_TRUE(ReadWholeDisk(m_folder, 0) == before);
}

TEST_F(TableWriteTest, APrimaryWriteThatFailsLeavesTheOldPrimaryAndTheNewBackupBothWhole)
{
    const kb::WriteOutcome outcome = WriteThrough(FaultyDevice::Fault::FailsSecondWrite);
    EXPECT_EQ(outcome.step, kb::WriteStep::WriteFailed);
    EXPECT_EQ(outcome.region, 1u);
    EXPECT_EQ(outcome.regionsWritten, 1u);
    // Both copies reading back whole shows that one complete GPT copy survives a failed primary
    // write.
    const ReadResult read = ReadGptOfDisk(0, kDiskSectors);
    EXPECT_EQ(read.primaryProblem, CopyProblem::None);
    EXPECT_EQ(read.backupProblem, CopyProblem::None);
    EXPECT_EQ(read.entries.size(), 2u);  // the primary still holds the old table
}

TEST_F(TableWriteTest, ASecondWriterIsKeptOutWhileTheFirstHoldsTheDisk)
{
    // The first handle stays open to the end of the test and holds the disk the whole time.
    const std::unique_ptr<kb::TableDevice> first = kb::OpenTableDevice(kDisk0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(kb::OpenTableDevice(kDisk0));
    // A failed open leaves the platform's sharing-violation code as the last error.
    EXPECT_EQ(kb::platform::LastError(), kb::platform::kErrorSharingViolation);
    const kb::WriteOutcome outcome = kb::WriteTablesTo(kDisk0, m_regions);
    EXPECT_EQ(outcome.step, kb::WriteStep::OpenFailed);
    // WriteTablesTo reports the same refusal as errno EBUSY.
    EXPECT_EQ(outcome.errorNumber, EBUSY);
}

TEST_F(TableWriteTest, AMissingDiskCannotBeOpened)
{
    // No disk 7 is ever made in the folder, so the open finds nothing and reports ENOENT.
    const kb::WriteOutcome outcome = kb::WriteTablesTo("\\\\.\\PHYSICALDRIVE7", m_regions);
    EXPECT_EQ(outcome.step, kb::WriteStep::OpenFailed);
    EXPECT_EQ(outcome.errorNumber, ENOENT);
}

// A loop device with 4096-byte logical sectors, as a real disk of that kind reports them.
TEST(TableWriteOnLoopDevice, A4096ByteSectorDiskIsRefused)
{
    DiskFolder folder;
    const std::string backing = folder.Path() + "/backing.img";
    // An 8 MiB disk is made as disk 1 and then renamed, so its file becomes the loop device's
    // backing and disk 1's path is left free.
    folder.CreateDisk(1, 8 << 20);
    std::filesystem::rename(folder.DiskPath(1), backing);
    // losetup prints the loop device it attached; errors are thrown away and show up only as no
    // output.
    FILE* pipe = ::popen(("losetup -f --show -b 4096 '" + backing + "' 2>/dev/null").c_str(), "r");
    char device[64] = {};
    const bool attached = pipe != nullptr && std::fgets(device, sizeof device, pipe) != nullptr;
    if (pipe != nullptr)
        ::pclose(pipe);
    if (!attached)
        GTEST_SKIP() << "no loop device could be attached (needs root and loop support)";
    std::string path(device);
    // The trailing newline from losetup is cut, or the symlink would point at a name that does not
    // exist.
    path.erase(path.find_last_not_of('\n') + 1);
    // Disk 0's path now leads to the loop device, so kDisk0 reaches a device that reports
    // 4096-byte sectors.
    std::filesystem::create_symlink(path, folder.DiskPath(0));
    const std::vector<std::uint8_t> zeros(512, 0);
    std::vector<std::uint8_t> sector = SignedSector();
    // One region at offset 0 expects zeros and would write a signed sector.
    const kb::WriteOutcome outcome = kb::WriteTablesTo(kDisk0, {{0, zeros, sector}});
    const std::vector<std::uint8_t> after = folder.ReadAt(0, 0, 512);
    // The loop device is detached before the checks run, so it is released whatever they find.
    std::system(("losetup -d " + path).c_str());
    EXPECT_EQ(outcome.step, kb::WriteStep::SectorSizeNot512);
    EXPECT_EQ(outcome.sectorSize, 4096u);
    // The first sector still holding zeros shows that the refusal came before any write.
    EXPECT_TRUE(after == zeros);
}

}  // namespace
