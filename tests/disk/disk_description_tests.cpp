// The one-line description of a disk shown in the disk lists.
#include "disk/disk_description.h"
#include "disk_folder.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

struct DescriptionCase {
    const char* what;
    bool removable;
    std::string vendor, product, serial;
    std::string expected;
};

TEST(DiskDescription, Formatting)
{
    // Longer than the 254-character limit the description is cut to.
    const std::string longProduct(300, 'P');
    // A fixed disk shows only its product, with padding kept as given. A removable disk shows
    // vendor, product and serial joined by single spaces, so an empty serial still leaves a
    // trailing space. Cutting happens after joining: "V " plus 252 characters makes 254, and the
    // serial is lost.
    const DescriptionCase cases[] = {
        {"fixed disk: product only", false, "ATA     ", "Samsung SSD 870 ", "S5Y1NX0R", "Samsung SSD 870 "},
        {"removable: vendor product serial", true, "Kingston", "DataTraveler 3.0", "E0D55EA5", "Kingston DataTraveler 3.0 E0D55EA5"},
        {"removable without serial", true, "Generic ", "Flash Disk", "", "Generic  Flash Disk "},
        {"cut at 254 characters", false, "", longProduct, "", std::string(254, 'P')},
        {"removable, cut at 254", true, "V", longProduct, "S", "V " + std::string(252, 'P')},
    };
    for (const auto& c : cases) {
        kb::platform::DiskDescriptor d;
        d.removableMedia = c.removable;
        d.vendorId = c.vendor;
        d.productId = c.product;
        d.serialNumber = c.serial;
        EXPECT_EQ(FormatDiskDescription(d), c.expected) << c.what;
    }
}

TEST(DiskDescription, ImageDiskAndFailures)
{
    DiskFolder folder;
    folder.CreateDisk(0, 512 * 4);
    char text[kDiskDescriptionBufferSize];
    // Filling the buffer with 'x' makes the string check prove that a terminator was written.
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(GetDiskDescription(0, text));
    EXPECT_STREQ(text, "PHYSICALDRIVE0");

    // A failed lookup must leave the caller's buffer as it was.
    std::strcpy(text, "unchanged");
    EXPECT_FALSE(GetDiskDescription(1, text));
    EXPECT_STREQ(text, "unchanged");
    // A null buffer is rejected, even for a disk that exists.
    EXPECT_FALSE(GetDiskDescription(0, nullptr));
}

}  // namespace
