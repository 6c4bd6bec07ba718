/*
 * Wraps O_DIRECT so transfers can skip the page cache. An environment switch can forbid it.
 * SetDirectIo flips the flag on an existing descriptor, and ReopenForDirectReads opens a separate
 * read-only descriptor with it. AllocateAligned maps anonymous memory whose start and length suit
 * such transfers.
 */
#include "direct_io.h"

#include "last_error.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <string>

namespace kb::platform {

bool DirectIoAllowed()
{
    const char* setting = std::getenv("KESTRIN_NO_DIRECT_IO");
    return setting == nullptr || *setting == '\0' || std::strcmp(setting, "0") == 0;
}

bool SetDirectIo(NativeHandle handle, bool on)
{
    if (on && !DirectIoAllowed()) {
        SetLastErrorFromErrno(EINVAL);
        return false;
    }
    const int flags = ::fcntl(handle, F_GETFL);
    // Switching off is never refused by the environment check, only by fcntl. The other status
    // flags are kept by reading them first.
    if (flags < 0 || ::fcntl(handle, F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT)) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

NativeHandle ReopenForDirectReads(NativeHandle handle)
{
    if (!DirectIoAllowed()) {
        SetLastErrorFromErrno(EINVAL);
        return kInvalidHandle;
    }
    // Opening the descriptor's entry opens the file itself anew, with flags of its own.
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    int fd;
    do {
        // The open is retried when a signal interrupts it; any other failure is reported as the
        // last error.
        fd = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        SetLastErrorFromErrno(errno);
    return fd < 0 ? kInvalidHandle : fd;
}

bool IsAligned(const void* buffer, std::uint64_t offset, std::size_t count, std::size_t alignment)
{
    return alignment != 0 && reinterpret_cast<std::uintptr_t>(buffer) % alignment == 0 && offset % alignment == 0 &&
           count % alignment == 0;
}

void AlignedFree::operator()(std::uint8_t* memory) const
{
    if (memory != nullptr)
        ::munmap(memory, mappedSize);
}

AlignedBuffer AllocateAligned(std::size_t size)
{
    constexpr std::size_t kLargePage = 2u << 20;
    // The size check keeps the rounding sum below from overflowing, and a zero size yields a null
    // buffer.
    if (size == 0 || size > SIZE_MAX - kLargePage)
        return AlignedBuffer();
    // Rounds up to a whole number of 2 MiB pages, so a 3 MiB request maps 4 MiB.
    const std::size_t mapped = (size + kLargePage - 1) / kLargePage * kLargePage;
    void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return AlignedBuffer();
    ::madvise(memory, mapped, MADV_HUGEPAGE);  // best effort
    // mmap memory is page-aligned, which suits kDirectAlignment. The deleter keeps the rounded
    // length, so munmap releases the whole mapping.
    return AlignedBuffer(static_cast<std::uint8_t*>(memory), AlignedFree{mapped});
}

}  // namespace kb::platform
