// Reads past the page cache: a block device is read direct where the request allows it, and
// falls back to cached reads where the device refuses; the bytes are the file's either way.
#include "buffered_io_only.h"
#include "disk_folder.h"
#include "loop_device.h"
#include "platform/direct_io.h"
#include "platform/native_file.h"
#include "platform/uncached_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace kb::platform;

namespace {

// 1 MiB, a whole number of 4096-byte blocks, so the requests near the end can run past it.
constexpr std::uint64_t kDiskBytes = 1u << 20;

class UncachedSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder.CreateDisk(0, kDiskBytes);
        std::vector<std::uint8_t> bytes(kDiskBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
        m_folder.WriteAt(0, 0, bytes);
        m_bytes = bytes;
    }

    // Reads count bytes at offset through the source into aligned memory (at `shift` into it)
    // and compares them with the file's.
    void ExpectReadsTheFile(SectorSource& source, std::uint64_t offset, std::size_t count, std::size_t shift = 0)
    {
        SCOPED_TRACE(testing::Message() << "offset " << offset << " count " << count << " shift " << shift);
        // count+shift bytes are allocated, so a nonzero shift moves the destination off the
        // aligned start and still leaves room for every byte.
        const AlignedBuffer buffer = AllocateAligned(count + shift);
        ASSERT_TRUE(buffer);
        const ReadResult read = source.ReadAt(offset, buffer.get() + shift, count);
        // The expected length is clipped at the disk's end. Offset kDiskBytes-4096 with count
        // 65536 expects 4096 bytes and PastEnd. Offset kDiskBytes expects 0 bytes.
        const std::size_t expected = offset >= kDiskBytes ? 0 : std::min<std::uint64_t>(count, kDiskBytes - offset);
        EXPECT_EQ(read.status, expected == count ? ReadStatus::Complete : ReadStatus::PastEnd);
        ASSERT_EQ(read.bytes, expected);
        EXPECT_EQ(std::memcmp(buffer.get() + shift, m_bytes.data() + offset, expected), 0);
    }

    // The handle is kept in m_handle so that TearDown closes the last one opened, even when an
    // assertion ends the test early.
    NativeHandle OpenDevice(const std::string& path)
    {
        m_handle = OpenFile(path.c_str(), Access::Read, Disposition::OpenExisting);
        return m_handle;
    }

    void TearDown() override { CloseFile(m_handle); }

    DiskFolder m_folder;
    std::vector<std::uint8_t> m_bytes;
    NativeHandle m_handle = kInvalidHandle;
};

// Aligned, unaligned in offset, length or memory, and running past the end.
struct Request {
    std::uint64_t offset;
    std::size_t count;
    std::size_t shift;
};
// {512, 512, 8} keeps the offset and length aligned and shifts only the memory, by 8 bytes. {100,
// 1000, 0} is unaligned in both offset and length.
const Request kRequests[] = {
    {0, 65536, 0}, {4096, 512, 0}, {100, 1000, 0}, {512, 512, 8}, {kDiskBytes - 4096, 65536, 0}, {kDiskBytes, 512, 0},
};

TEST_F(UncachedSourceTest, ABlockDeviceIsReadDirectAndGivesTheFilesBytes)
{
    LoopDevice loop(m_folder.DiskPath(0));
    SKIP_WITHOUT_LOOP_DEVICE(loop);
    ASSERT_NE(OpenDevice(loop.Path()), kInvalidHandle);
    const std::unique_ptr<UncachedSource> source = UncachedSource::Over(FileSource::Borrow(m_handle));
    ASSERT_TRUE(source);
    // A loop device is a block device, so the source is expected to start in direct mode.
    EXPECT_TRUE(source->ReadsDirect());
    EXPECT_EQ(source->Size(), kDiskBytes);
    for (const Request& r : kRequests)
        ExpectReadsTheFile(*source, r.offset, r.count, r.shift);
    EXPECT_TRUE(source->ReadsDirect()) << "reads it cannot take direct go through the cache without giving up";
}

TEST_F(UncachedSourceTest, FallsBackToCachedReadsWhereDirectOnesAreNotToBeHad)
{
    LoopDevice loop(m_folder.DiskPath(0));
    SKIP_WITHOUT_LOOP_DEVICE(loop);

    {
        SCOPED_TRACE("direct transfers switched off");
        // For the lifetime of this object, direct transfers are off, so the source must report
        // cached reads from the start.
        const BufferedIoOnly bufferedOnly;
        ASSERT_NE(OpenDevice(loop.Path()), kInvalidHandle);
        const std::unique_ptr<UncachedSource> source = UncachedSource::Over(FileSource::Borrow(m_handle));
        ASSERT_TRUE(source);
        EXPECT_FALSE(source->ReadsDirect());
        for (const Request& r : kRequests)
            ExpectReadsTheFile(*source, r.offset, r.count, r.shift);
        // Closed here because the next block opens into m_handle again and overwrites it.
        CloseFile(m_handle);
    }
    {
        // Half-sector alignment makes the device itself refuse the first direct read.
        SCOPED_TRACE("the device refuses a direct read");
        ASSERT_NE(OpenDevice(loop.Path()), kInvalidHandle);
        // 256 is half a 512-byte sector. The source still starts direct, and the first read, 256
        // bytes at offset 256, is the one the device refuses.
        const std::unique_ptr<UncachedSource> source = UncachedSource::Over(FileSource::Borrow(m_handle), 256);
        ASSERT_TRUE(source);
        ASSERT_TRUE(source->ReadsDirect());
        ExpectReadsTheFile(*source, 256, 256);
        EXPECT_FALSE(source->ReadsDirect()) << "a refused direct read switches them off";
        for (const Request& r : kRequests)
            ExpectReadsTheFile(*source, r.offset, r.count, r.shift);
        CloseFile(m_handle);
    }
    {
        SCOPED_TRACE("an image file");
        ASSERT_NE(OpenDevice(m_folder.DiskPath(0)), kInvalidHandle);
        const std::unique_ptr<UncachedSource> source = UncachedSource::Over(FileSource::Borrow(m_handle));
        ASSERT_TRUE(source);
        EXPECT_FALSE(source->ReadsDirect()) << "image files stay cached";
        for (const Request& r : kRequests)
            ExpectReadsTheFile(*source, r.offset, r.count, r.shift);
    }
}

}  // namespace
