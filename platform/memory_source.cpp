/*
 * Serves reads out of a caller's byte array, copying as much of the request as lies before the
 * end.
 */
#include "memory_source.h"

#include <algorithm>
#include <cstring>

namespace kb::platform {

ReadResult MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    ReadResult result;
    // An offset at or past the end leaves nothing available. For example, size 1000, offset 900
    // and count 200 copy 100 bytes and report PastEnd.
    const std::uint64_t available = offset < m_size ? m_size - offset : 0;
    result.bytes = static_cast<std::size_t>(std::min<std::uint64_t>(count, available));
    if (result.bytes != 0)
        std::memcpy(buffer, m_data + offset, result.bytes);
    if (result.bytes < count)
        result.status = ReadStatus::PastEnd;
    return result;
}

}  // namespace kb::platform
