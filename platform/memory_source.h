#pragma once
#include "sector_source.h"

namespace kb::platform {

// A disk image held in memory, as a source; the bytes must outlive it.
class MemorySource final : public SectorSource
{
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint64_t Size() const override { return m_size; }
    std::uint32_t SectorSize() const override { return 512; }
    ReadResult ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace kb::platform
