/*
 * Reads small inputs into memory, either a regular file by path or standard input, through one
 * shared loop that reads 4096-byte chunks and gives up past a byte limit.
 */
#include "platform/small_file.h"


#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::platform {

namespace {

// Reads a descriptor to its end; false past limit or on a read error.
bool ReadToEnd(int fd, std::size_t limit, std::vector<std::uint8_t>* bytes)
{
    bytes->clear();
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // The check comes before appending, so the vector never holds more than limit: with a
        // limit of 10, a first read of 12 bytes already fails.
        if (bytes->size() + static_cast<std::size_t>(got) > limit)
            return false;
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
}

}  // namespace

SmallFileRead ReadSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* bytes)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal from
    // becoming the controlling one, before fstat gets a chance to reject anything that is not a
    // regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? SmallFileRead::NotFound : SmallFileRead::Unreadable;
    struct stat info {};
    SmallFileRead result = SmallFileRead::Ok;
    if (::fstat(fd, &info) != 0)
        result = SmallFileRead::Unreadable;
    else if (!S_ISREG(info.st_mode))
        result = SmallFileRead::NotRegular;
    else if (static_cast<std::uint64_t>(info.st_size) > limit)
        result = SmallFileRead::TooLarge;
    else if (!ReadToEnd(fd, limit, bytes))
        result = SmallFileRead::Unreadable;
    ::close(fd);
    return result;
}

bool ReadStandardInput(std::size_t limit, std::vector<std::uint8_t>* bytes)
{
    return ReadToEnd(STDIN_FILENO, limit, bytes);
}

}  // namespace kb::platform
