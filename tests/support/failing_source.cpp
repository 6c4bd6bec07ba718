#include "failing_source.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kb::platform::ReadResult;
using kb::platform::ReadStatus;

FailingSource::FailingSource(const std::string& image, std::uint32_t sectorSize) : m_sectorSize(sectorSize)
{
    m_fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
        m_size = static_cast<std::uint64_t>(st.st_size);
}

FailingSource::~FailingSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FailingSource::Fail(std::uint64_t offset, std::uint64_t length, int error)
{
    m_failures.push_back({offset, length, error});
}

ReadResult FailingSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    ++m_reads;
    ReadResult result;
    std::uint64_t end = offset + count;
    const Failure* first = nullptr;
    for (const Failure& failure : m_failures)
        if (failure.offset < end && offset < failure.offset + failure.length && (!first || failure.offset < first->offset))
            first = &failure;
    const std::uint64_t readable = first ? std::max(first->offset, offset) : end;
    const std::uint64_t available = std::min(readable, std::max(m_size, offset));
    const ssize_t n = ::pread(m_fd, buffer, static_cast<std::size_t>(available - offset), static_cast<off_t>(offset));
    result.bytes = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (offset + result.bytes < readable) {
        result.status = ReadStatus::PastEnd;
    } else if (first) {
        result.status = ReadStatus::Failed;
        result.errorNumber = first->error;
    }
    return result;
}
