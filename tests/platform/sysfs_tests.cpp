// sysfs attributes as the kernel writes them, and as a damaged or unexpected tree may hold them.
#include "disk_folder.h"
#include "platform/sysfs.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

using namespace kb::platform;

namespace {

class SysfsTest : public ::testing::Test
{
protected:
    // Each call writes a new numbered file, so cases in one test never read another case's text.
    std::string Attribute(const std::string& text)
    {
        const std::string path = m_folder.Path() + "/attribute" + std::to_string(m_count++);
        std::ofstream(path) << text;
        return path;
    }
    std::string Missing() const { return m_folder.Path() + "/missing"; }

private:
    DiskFolder m_folder;
    unsigned m_count = 0;
};

TEST_F(SysfsTest, NumbersAreReadOnlyWhenThereIsOne)
{
    // read says whether the call must succeed. value is compared only when it does.
    const struct {
        const char* text;
        bool read;
        std::uint64_t value;
    } cases[] = {
        {"2048\n", true, 2048},
        {"0\n", true, 0},
        {"18446744073709551615\n", true, UINT64_MAX},
        {"18446744073709551616\n", false, 0},  // one more than 2^64 - 1
        {"", false, 0},
        {"\n", false, 0},
        {"size\n", false, 0},
    };
    for (const auto& c : cases) {
        // 7 is a sentinel: after every failed read the value must still be 7, so a failure writes
        // nothing.
        std::uint64_t value = 7;
        EXPECT_EQ(ReadSysfsNumber(Attribute(c.text), &value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.read ? c.value : 7u) << '"' << c.text << "\": a failed read leaves the value alone";
    }
    std::uint64_t value = 7;
    EXPECT_FALSE(ReadSysfsNumber(Missing(), &value));
}

TEST_F(SysfsTest, DeviceNumbersNeedMajorColonMinor)
{
    const struct {
        const char* text;
        bool read;
        unsigned majorNumber, minorNumber;
    } cases[] = {
        {"8:17\n", true, 8, 17},
        {"259:0\n", true, 259, 0},
        {"8-17\n", false, 0, 0},
        {"8:\n", false, 0, 0},
        {"\n", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Unlike the number test, the output is compared only after a successful read.
        std::uint64_t device = 7;
        EXPECT_EQ(ReadSysfsDeviceNumber(Attribute(c.text), &device), c.read) << '"' << c.text << '"';
        if (c.read) {
            // The expected value is built with makedev, so the check holds however the C library
            // packs major and minor.
            EXPECT_EQ(device, makedev(c.majorNumber, c.minorNumber)) << c.text;
        }
    }
    std::uint64_t device = 0;
    EXPECT_FALSE(ReadSysfsDeviceNumber(Missing(), &device));
}

TEST_F(SysfsTest, TextIsTheFirstLineWithItsBlanks)
{
    // The first line is returned with its trailing blanks kept. A missing file gives an empty
    // string, not an error.
    EXPECT_EQ(ReadSysfsText(Attribute("ATA     \nsecond line\n")), "ATA     ");
    EXPECT_EQ(ReadSysfsText(Missing()), "");
}

TEST(SysfsDeviceFolder, NamedByMajorAndMinor)
{
    EXPECT_EQ(SysfsDeviceFolder(makedev(8, 17)), "/sys/dev/block/8:17");
    // With a root given, the path is built under that root instead of /sys.
    EXPECT_EQ(SysfsDeviceFolder(makedev(259, 3), "/tmp/fake"), "/tmp/fake/dev/block/259:3");
}

}  // namespace
