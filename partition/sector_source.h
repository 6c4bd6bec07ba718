#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kb {

// Where the table readers get their bytes: a device, an image file or bytes in memory.
class SectorSource
{
public:
    virtual ~SectorSource() = default;
    // Reads count bytes at byte offset; false unless all of them were read from exactly there.
    virtual bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) = 0;
};

// A disk image held in memory; reads past its end fail.
class MemorySectorSource : public SectorSource
{
public:
    MemorySectorSource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace kb
