/*
 * Serves reads from a memory image, allowing only ranges lying wholly inside it.
 */
#include "partition/sector_source.h"

#include <cstring>

namespace kb {

bool MemorySectorSource::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count)
{
    // Comparing count with m_size - offset avoids overflowing offset + count.
    if (offset > m_size || count > m_size - offset)
        return false;
    if (count != 0)
        std::memcpy(buffer, m_data + offset, count);
    return true;
}

}  // namespace kb
