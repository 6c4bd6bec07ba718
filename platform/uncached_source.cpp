#include "uncached_source.h"

#include "direct_io.h"

#include <cerrno>
#include <limits>

namespace kb::platform {

std::unique_ptr<UncachedSource> UncachedSource::Over(std::unique_ptr<FileSource> cached, std::uint32_t alignment)
{
    if (!cached)
        return nullptr;
    FileSource& source = *cached;
    return std::unique_ptr<UncachedSource>(new UncachedSource(source, std::move(cached), alignment));
}

std::unique_ptr<UncachedSource> UncachedSource::Borrow(FileSource* cached, std::uint32_t alignment)
{
    if (cached == nullptr)
        return nullptr;
    return std::unique_ptr<UncachedSource>(new UncachedSource(*cached, nullptr, alignment));
}

// An image file's bytes may be read again soon (a scan of a copy, then its decryption), and a file
// system may take direct reads only at its own block size: those stay cached.
UncachedSource::UncachedSource(FileSource& cached, std::unique_ptr<FileSource> owned, std::uint32_t alignment)
    : m_owned(std::move(owned)),
      m_cached(cached),
      m_direct(cached.Identity().kind == FileKind::BlockDevice ? ReopenForDirectReads(cached.Handle()) : kInvalidHandle),
      m_alignment(alignment != 0 ? alignment : cached.SectorSize())
{
}

UncachedSource::~UncachedSource()
{
    CloseFile(m_direct);
}

ReadResult UncachedSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    if (!ReadsDirect() || !IsAligned(buffer, offset, count, m_alignment) || offset >= Size() ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return m_cached.ReadAt(offset, buffer, count);
    ReadResult result;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (result.bytes < count) {
        const std::int64_t n = ReadFileAt(m_direct, p + result.bytes, count - result.bytes, offset + result.bytes);
        if (n < 0 && errno == EINVAL) {
            // The device takes no direct reads of this shape after all: from here on, none.
            m_refused = true;
            ReadResult rest = m_cached.ReadAt(offset + result.bytes, p + result.bytes, count - result.bytes);
            rest.bytes += result.bytes;
            return rest;
        }
        if (n < 0) {
            result.status = ReadStatus::Failed;
            result.errorNumber = errno;
            return result;
        }
        if (n == 0 || n % m_alignment != 0) {
            // The device ends inside the request; what is left of it (a part of a sector, if
            // anything) is read as a FileSource reads it.
            ReadResult rest = m_cached.ReadAt(offset + result.bytes + n, p + result.bytes + n,
                                               count - result.bytes - static_cast<std::size_t>(n));
            rest.bytes += result.bytes + static_cast<std::size_t>(n);
            return rest;
        }
        result.bytes += static_cast<std::size_t>(n);
    }
    return result;
}

}  // namespace kb::platform
