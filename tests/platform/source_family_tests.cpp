// The source's family through the relations sysfs shows that loop devices cannot make here:
// partitions beside one another, and device-mapper devices stacked on a partition (holders and
// slaves). Loop devices over real images: tests/cli/output_safety_tests.cpp.
#include "disk_folder.h"
#include "platform/source_family.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

using namespace kb::platform;

namespace {

// A sysfs tree as the kernel lays it out: /sys/dev/block/<maj>:<min> and /sys/class/block/<name>
// link to the device's folder, a partition's folder sits inside its disk's, and holders/ and
// slaves/ hold links named after the devices stacked on or under it.
class FakeSysfs
{
public:
    FakeSysfs()
    {
        Add("sdb", "8:16", "");
        Add("sdb1", "8:17", "sdb");
        Add("sdb2", "8:18", "sdb");
        Add("sdc", "8:32", "");
        Add("sdc1", "8:33", "sdc");
        Add("sdc2", "8:34", "sdc");
        Add("dm-0", "253:0", "");
        Stack("dm-0", "sdb2");  // say, an LVM volume on the second partition
    }
    std::string Root() const { return m_folder.Path(); }

private:
    void Add(const std::string& name, const std::string& number, const std::string& disk)
    {
        const std::string folder = disk.empty() ? "devices/" + name : m_folders.at(disk) + "/" + name;
        m_folders[name] = folder;
        std::filesystem::create_directories(m_folder.Path() + "/" + folder + "/holders");
        std::filesystem::create_directories(m_folder.Path() + "/" + folder + "/slaves");
        std::ofstream(m_folder.Path() + "/" + folder + "/dev") << number << "\n";
        if (!disk.empty())
            std::ofstream(m_folder.Path() + "/" + folder + "/partition") << "1\n";
        for (const char* links : {"dev/block", "class/block"}) {
            std::filesystem::create_directories(m_folder.Path() + "/" + links);
            std::filesystem::create_directory_symlink(
                "../../" + folder, m_folder.Path() + "/" + links + "/" + (links[0] == 'd' ? number : name));
        }
    }
    void Stack(const std::string& upper, const std::string& lower)
    {
        std::filesystem::create_directory_symlink("../../" + m_folders.at(upper),
                                                  m_folder.Path() + "/" + m_folders.at(lower) + "/holders/" + upper);
        std::filesystem::create_directory_symlink("../../" + m_folders.at(lower),
                                                  m_folder.Path() + "/" + m_folders.at(upper) + "/slaves/" + lower);
    }

    DiskFolder m_folder;
    std::map<std::string, std::string> m_folders;
};

FileIdentity Device(unsigned majorNumber, unsigned minorNumber)
{
    FileIdentity identity;
    identity.kind = FileKind::BlockDevice;
    identity.specialDevice = makedev(majorNumber, minorNumber);
    return identity;
}

FileIdentity FileOn(unsigned majorNumber, unsigned minorNumber)
{
    FileIdentity identity;
    identity.kind = FileKind::Regular;
    identity.device = makedev(majorNumber, minorNumber);
    identity.inode = 12;
    return identity;
}

}  // namespace

TEST(SourceFamily, TakesInTheSourceDiskAndWhatIsStackedOnItButNoOtherDisk)
{
    const FakeSysfs sysfs;
    const FileIdentity sdb = Device(8, 16), sdb1 = Device(8, 17), sdb2 = Device(8, 18), dm0 = Device(253, 0);
    const FileIdentity sdc = Device(8, 32), sdc1 = Device(8, 33), sdc2 = Device(8, 34);
    const struct {
        const char* source;
        FileIdentity identity;
        std::vector<FileIdentity> in, out;
    } cases[] = {
        {"a partition", sdb1, {sdb1, sdb, sdb2, dm0}, {sdc, sdc1, sdc2}},
        {"the whole disk", sdb, {sdb, sdb1, sdb2, dm0}, {sdc, sdc1}},
        {"a device stacked on a partition", dm0, {dm0, sdb2, sdb, sdb1}, {sdc}},
        // A file: its file system's partition and disk, not the partition beside it.
        {"an image file on sdc1", FileOn(8, 33), {FileOn(8, 33), sdc1, sdc}, {sdc2, sdb, FileOn(8, 34)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const SourceFamily family = SourceFamily::Of(c.identity, sysfs.Root());
        for (const FileIdentity& member : c.in)
            EXPECT_TRUE(family.Includes(member)) << member.specialDevice << " " << member.inode;
        for (const FileIdentity& stranger : c.out)
            EXPECT_FALSE(family.Includes(stranger)) << stranger.specialDevice << " " << stranger.inode;
    }
}
