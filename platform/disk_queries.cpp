/*
 * Answers geometry and identity questions about an open disk or disk image, using fstat,
 * block-device ioctls, sysfs and the udev database. A regular file is measured by its size and
 * named after itself. A block device takes its size and sector size from the driver, or from sysfs
 * when the ioctl fails, and its vendor, model, serial and removable flag from sysfs.
 */
#include "disk_queries.h"

#include "last_error.h"
#include "sysfs.h"

#include <cerrno>
#include <climits>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kb::platform {

namespace {

// These are the only two mediaType values produced here.
constexpr std::uint32_t kMediaFixed = 12;      // FixedMedia
constexpr std::uint32_t kMediaRemovable = 11;  // RemovableMedia

std::string LinkTargetName(const std::string& link)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    // A failed or empty readlink yields "". Otherwise only the last path component is kept, so a
    // target of /img/a.raw gives "a.raw".
    if (n <= 0)
        return {};
    const std::string target(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string UdevProperty(const struct stat& st, const std::string& key)
{
    // Reads the udev database file b<major>:<minor>, whose property lines take the form
    // E:KEY=value. The first match wins, and a missing file or key gives "".
    std::ifstream in("/run/udev/data/b" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)));
    const std::string prefix = "E:" + key + "=";
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    }
    return {};
}

bool StatDisk(NativeHandle handle, struct stat* st)
{
    if (::fstat(handle, st) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // Anything other than an image file or a block device, such as a folder or a pipe, is refused
    // with EINVAL.
    if (!S_ISREG(st->st_mode) && !S_ISBLK(st->st_mode)) {
        SetLastErrorFromErrno(EINVAL);
        return false;
    }
    return true;
}

}  // namespace

bool QueryDiskGeometry(NativeHandle handle, DiskGeometry* geometry)
{
    struct stat st {};
    if (!StatDisk(handle, &st))
        return false;

    std::uint64_t bytes = 0;
    std::uint32_t logicalSector = 512;
    std::uint32_t media = kMediaFixed;
    if (S_ISREG(st.st_mode)) {
        bytes = static_cast<std::uint64_t>(st.st_size);
    } else {
        const std::string dir = SysfsDeviceFolder(st.st_rdev);
        // A readable handle asks the driver; a query-only handle reads the same values from sysfs.
        if (::ioctl(handle, BLKGETSIZE64, &bytes) != 0) {
            std::uint64_t sectors = 0;
            if (!ReadSysfsNumber(dir + "/size", &sectors)) {
                SetLastErrorFromErrno(EINVAL);
                return false;
            }
            // sysfs reports size in 512-byte units whatever the logical sector size.
            bytes = sectors * 512;
        }
        int ssz = 0;
        std::uint64_t fromSysfs = 0;
        if (::ioctl(handle, BLKSSZGET, &ssz) == 0 && ssz > 0)
            logicalSector = static_cast<std::uint32_t>(ssz);
        else if (ReadSysfsNumber(dir + "/queue/logical_block_size", &fromSysfs) && fromSysfs > 0)
            logicalSector = static_cast<std::uint32_t>(fromSysfs);
        std::uint64_t removable = 0;
        if (ReadSysfsNumber(dir + "/removable", &removable) && removable != 0)
            media = kMediaRemovable;
    }
    // The shape is flattened so the three fields multiply to bytes / 512. A 1000000000-byte image
    // gives 1953125 cylinders, and any tail under 512 bytes is dropped.
    geometry->cylinders = bytes / 512;
    geometry->tracksPerCylinder = 1;
    geometry->sectorsPerTrack = 1;
    geometry->bytesPerSector = logicalSector;
    geometry->mediaType = media;
    return true;
}

bool QueryDiskDescriptor(NativeHandle handle, DiskDescriptor* descriptor)
{
    struct stat st {};
    if (!StatDisk(handle, &st))
        return false;

    DiskDescriptor d;
    if (S_ISREG(st.st_mode)) {
        // An image file: its own name stands for the product.
        d.productId = LinkTargetName("/proc/self/fd/" + std::to_string(handle));
    } else {
        const std::string dir = SysfsDeviceFolder(st.st_rdev);
        std::uint64_t removable = 0;
        d.removableMedia = ReadSysfsNumber(dir + "/removable", &removable) && removable != 0;
        d.vendorId = ReadSysfsText(dir + "/device/vendor");
        d.productId = ReadSysfsText(dir + "/device/model");
        d.serialNumber = ReadSysfsText(dir + "/device/serial");
        // When sysfs has no serial, the short serial from udev is used instead.
        if (d.serialNumber.empty())
            d.serialNumber = UdevProperty(st, "ID_SERIAL_SHORT");
    }
    *descriptor = d;
    return true;
}

}  // namespace kb::platform
