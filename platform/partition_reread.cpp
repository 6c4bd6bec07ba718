#include "partition_reread.h"

#include "disk_namespace.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::platform {

PartitionReread RereadPartitionTable(const char* path, int* errorNumber)
{
    *errorNumber = 0;
    std::string resolved;
    if (!ResolveDevicePath(path, &resolved))
        return PartitionReread::NotADisk;
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *errorNumber = errno;
        return PartitionReread::Failed;
    }
    struct stat st {};
    PartitionReread result = PartitionReread::NotADisk;
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        // The kernel may hold the device briefly after the write's exclusive close (udev probes
        // it); a few tries spare the user a needless replug.
        int rc = -1;
        for (int attempt = 0; attempt < 5 && rc != 0; ++attempt) {
            rc = ::ioctl(fd, BLKRRPART);
            if (rc != 0 && errno == EBUSY && attempt < 4)
                ::usleep(200 * 1000);
            else if (rc != 0)
                break;
        }
        if (rc == 0)
            result = PartitionReread::Done;
        else {
            *errorNumber = errno;
            result = errno == EBUSY ? PartitionReread::Busy : PartitionReread::Failed;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace kb::platform
