/*
 * Wraps the POSIX calls used around an output: exclusive device opens, pipe opens that do not wait
 * for a reader, unique temporary files, early write-back, space reservation, free-space queries,
 * and flushing and listing folders. Each function stands alone and shares no state; failing opens
 * and queries record errno through SetLastErrorFromErrno before returning.
 */
#include "output_file.h"

#include "last_error.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kb::platform {

NativeHandle OpenDeviceExclusively(const char* path)
{
    // Linux gives O_EXCL without O_CREAT a meaning only for block devices, where it refuses a
    // device that is in use.
    const int fd = ::open(path, O_WRONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0)
        SetLastErrorFromErrno(errno);
    return fd < 0 ? kInvalidHandle : fd;
}

NativeHandle OpenPipeWithReader(const char* path)
{
    // Without a reader a non-blocking open fails with ENXIO at once.
    const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return kInvalidHandle;
    }
    // Clearing every status flag drops O_NONBLOCK again, so later writes wait for room in the
    // pipe; F_SETFL leaves the access mode bits as they are.
    if (::fcntl(fd, F_SETFL, 0) != 0) {
        SetLastErrorFromErrno(errno);
        ::close(fd);
        return kInvalidHandle;
    }
    return fd;
}

NativeHandle CreateUniqueFile(std::string* pathTemplate)
{
    // mkostemp rewrites the six trailing X's in place through data(), so the string keeps its
    // length; the template must end in exactly "XXXXXX".
    const int fd = ::mkostemp(pathTemplate->data(), O_CLOEXEC);
    if (fd < 0)
        SetLastErrorFromErrno(errno);
    return fd < 0 ? kInvalidHandle : fd;
}

void StartWriteBack(NativeHandle handle, std::uint64_t offset, std::uint64_t size)
{
    ::sync_file_range(handle, static_cast<off64_t>(offset), static_cast<off64_t>(size), SYNC_FILE_RANGE_WRITE);
}

int ReserveFileSpace(NativeHandle handle, std::uint64_t size)
{
    // A zero size needs no reservation, and fallocate would reject a zero length with EINVAL.
    if (size == 0 || ::fallocate(handle, 0, 0, static_cast<off_t>(size)) == 0)
        return 0;
    const int error = errno;
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? error : 0;
}

bool FreeSpaceIn(const char* folder, std::uint64_t* bytes)
{
    // The result multiplies f_bavail, the blocks free to unprivileged users, by the fragment size
    // f_frsize: 1000 blocks of 4096 bytes give 4096000 bytes.
    struct statvfs fs {};
    if (::statvfs(folder, &fs) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    *bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    return true;
}

void FlushFolder(const char* folder)
{
    // A folder's entries become durable only by fsyncing the folder itself; a folder that cannot
    // be opened is skipped.
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::vector<std::string> NamesInFolder(const char* folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder);
    if (dir == nullptr)
        return names;
    // readdir returns null both at the end and on an error, so an error ends the list early with
    // the names seen so far.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::size_t LongestNameIn(const char* folder)
{
    constexpr std::size_t kUsual = 255;
    // pathconf returns -1 both on an error and when there is no limit; either way the usual 255 is
    // used.
    const long longest = ::pathconf(folder, _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : kUsual;
}

}  // namespace kb::platform
