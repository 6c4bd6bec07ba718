// CFileOperate on image files: opening, the read-only guard, and 64-bit positions.
#include "disk/cfileoperate.h"
#include "disk_folder.h"
#include "platform/last_error.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Text turns bytes read back from an image into a string, so expectations compare plain text.
// Bytes does the reverse for the markers that SetUp writes.
std::string Text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class FileOperateTest : public ::testing::Test
{
protected:
    // Creates two 4096-byte images, numbered 0 and 1, which PHYSICALDRIVE0 and PHYSICALDRIVE1 open
    // below. Each starts with its own nine-byte marker, so any read shows which handle is held.
    void SetUp() override
    {
        folder.CreateDisk(0, 4096);
        folder.WriteAt(0, 0, Bytes("disk zero"));
        folder.CreateDisk(1, 4096);
        folder.WriteAt(1, 0, Bytes("disk one!"));
    }
    DiskFolder folder;
};

TEST_F(FileOperateTest, OpenClosesTheHeldHandleFirstAndFailureLeavesItClosed)
{
    CFileOperate f;
    EXPECT_FALSE(f.IsOpen());
    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE0", true));
    // A second Open with no Close in between replaces the held handle. Reading "disk one!" from
    // position 0 shows that drive 1 is now held.
    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE1", true));
    char buf[9];
    ASSERT_EQ(f.Read(buf, 9), 9);
    EXPECT_EQ(std::string(buf, 9), "disk one!");

    // Image 7 was never created, so the open fails. The held handle to drive 1 is gone as well,
    // and the last error is 2.
    EXPECT_FALSE(f.Open("\\\\.\\PHYSICALDRIVE7", true));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(kb::platform::LastError(), 2u);
    // With nothing open, Read gives -1. That is not the 0 that a read at the end of an open image
    // gives.
    EXPECT_EQ(f.Read(buf, 9), -1);
}

TEST_F(FileOperateTest, ReadOnlyHandleRefusesWrites)
{
    CFileOperate f;
    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE0", true));
    // The handle was opened with true, so Write gives -1 and the image still starts with its
    // marker.
    EXPECT_EQ(f.Write("XXXX", 4), -1);
    EXPECT_EQ(Text(folder.ReadAt(0, 0, 9)), "disk zero");
}

TEST_F(FileOperateTest, ReadWriteHandleWritesAtThePosition)
{
    CFileOperate f;
    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE0", false));
    // Seek returns the new absolute position. Writing "ZERO" at 5 replaces bytes 5 to 8, so "disk
    // zero" becomes "disk ZERO".
    EXPECT_EQ(f.Seek(5, DISK_ORIGIN_BEGIN), 5u);
    EXPECT_EQ(f.Write("ZERO", 4), 4);
    EXPECT_EQ(Text(folder.ReadAt(0, 0, 9)), "disk ZERO");
}

TEST_F(FileOperateTest, OpenOrCreateKeepsContentsAndCreatesMissingFiles)
{
    CFileOperate f;
    // On an existing image nothing is truncated. Writing "D" at position 0 changes only the first
    // byte.
    ASSERT_TRUE(f.OpenOrCreate(folder.DiskPath(0).c_str()));
    EXPECT_EQ(f.Write("D", 1), 1);
    // Closed before the image is read back through the folder.
    f.Close();
    EXPECT_EQ(Text(folder.ReadAt(0, 0, 9)), "Disk zero");

    const std::string fresh = folder.Path() + "/backup.mbr";
    ASSERT_TRUE(f.OpenOrCreate(fresh.c_str()));
    // The missing file is created empty, so the end is at 0.
    EXPECT_EQ(f.Seek(0, DISK_ORIGIN_END), 0u);
}

TEST_F(FileOperateTest, ReadAtEndReturnsZero)
{
    CFileOperate f;
    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE0", true));
    // Seeking to the end gives the image size, and a read there returns 0 bytes.
    EXPECT_EQ(f.Seek(0, DISK_ORIGIN_END), 4096u);
    char buf[16];
    EXPECT_EQ(f.Read(buf, 16), 0);
}

TEST_F(FileOperateTest, SeekOriginCodes)
{
    CFileOperate f;
    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE0", true));
    EXPECT_EQ(f.Seek(0, DISK_ORIGIN_CURRENT), 0u) << "fresh handle starts at 0";

    struct Case {
        int origin;
        long long distance;
        DWORDLONG expected;
    };
    // Each case starts from position 1000; unknown codes move from the start.
    const Case cases[] = {
        {DISK_ORIGIN_BEGIN, 10, 10},   {DISK_ORIGIN_CURRENT, 10, 1010}, {DISK_ORIGIN_END, -96, 4000},
        {0, 10, 10},                   {4, 10, 10},                     {-1, 10, 10},
    };
    // Every case first sets the position to 1000. CURRENT then gives 1000 + 10 = 1010, and END
    // gives 4096 - 96 = 4000.
    for (const Case& c : cases) {
        ASSERT_EQ(f.Seek(1000, DISK_ORIGIN_BEGIN), 1000u);
        EXPECT_EQ(f.Seek(c.distance, c.origin), c.expected) << "origin " << c.origin;
        // The value Seek returns is also the position now held.
        EXPECT_EQ(f.Seek(0, DISK_ORIGIN_CURRENT), c.expected);
    }
}

TEST_F(FileOperateTest, FailedSeekReturnsAllOnesLowHalf)
{
    CFileOperate f;
    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE0", true));
    // The failed seek returns the low 32 bits all set, 4294967295, not a 64-bit -1, and the last
    // error is 87.
    EXPECT_EQ(f.Seek(-1, DISK_ORIGIN_BEGIN), 4294967295ULL);
    EXPECT_EQ(kb::platform::LastError(), 87u);
}

TEST_F(FileOperateTest, PositionsBeyondFourGiB)
{
    // far = 5 GiB + 3 = 5368709123, so the position needs more than 32 bits.
    const DWORDLONG far = (5ULL << 30) + 3;
    // The image is 512 bytes longer than far, so the eight-byte write fits.
    folder.CreateDisk(2, far + 512);  // sparse
    CFileOperate f;
    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE2", false));
    ASSERT_EQ(f.Seek(static_cast<long long>(far), DISK_ORIGIN_BEGIN), far);
    ASSERT_EQ(f.Write("far away", 8), 8);
    EXPECT_EQ(f.Seek(0, DISK_ORIGIN_CURRENT), far + 8);
    EXPECT_EQ(Text(folder.ReadAt(2, far, 8)), "far away");
    // A negative distance from the current position moves back by 8, from far + 8 to far.
    EXPECT_EQ(f.Seek(-8, DISK_ORIGIN_CURRENT), far);
    char buf[8];
    ASSERT_EQ(f.Read(buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), "far away");
}

// The walks and the scanner read through Sectors(): absolute offsets over the handle held now,
// never moving the position that Read, Write and Seek share.
TEST_F(FileOperateTest, SectorsReadTheHeldHandleAndLeaveThePositionAlone)
{
    CFileOperate f;
    EXPECT_EQ(f.Sectors(), nullptr) << "nothing open";
    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE0", true));
    // The position is moved to 5 first, so the check that follows shows whether reading through
    // Sectors moves it.
    ASSERT_EQ(f.Seek(5, DISK_ORIGIN_BEGIN), 5u);
    kb::platform::FileSource* sectors = f.Sectors();
    ASSERT_NE(sectors, nullptr);
    EXPECT_EQ(sectors->Size(), 4096u);
    char buf[9];
    // ReadWhole takes absolute offset 0 and reads the marker from the start, even though the
    // handle stands at 5.
    ASSERT_TRUE(kb::platform::ReadWhole(*sectors, 0, buf, 9));
    EXPECT_EQ(std::string(buf, 9), "disk zero");
    EXPECT_EQ(f.Seek(0, DISK_ORIGIN_CURRENT), 5u);
    ASSERT_EQ(f.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "zero");

    ASSERT_TRUE(f.Open("\\\\.\\PHYSICALDRIVE1", true));
    // Sectors is fetched again after the reopen, and the new pointer reads drive 1's marker.
    sectors = f.Sectors();
    ASSERT_NE(sectors, nullptr);
    ASSERT_TRUE(kb::platform::ReadWhole(*sectors, 0, buf, 9));
    EXPECT_EQ(std::string(buf, 9), "disk one!") << "a new open reads the new handle";
    f.Close();
    // After Close, Sectors gives null again.
    EXPECT_EQ(f.Sectors(), nullptr);
}

}  // namespace
