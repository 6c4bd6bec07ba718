#include "partition/file_sector_source.h"

#include <algorithm>
#include <limits>

namespace kb {

bool FileSectorSource::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count)
{
    // A seek that does not land on the offset (beyond 2^63) must not let a read from the previous
    // position pass for these bytes.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()) ||
        m_file.Seek(static_cast<long long>(offset), DISK_ORIGIN_BEGIN) != offset)
        return false;
    std::size_t done = 0;
    while (done < count) {
        const std::size_t chunk = std::min<std::size_t>(count - done, 1 << 20);
        const int n = m_file.Read(buffer + done, static_cast<int>(chunk));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kb
