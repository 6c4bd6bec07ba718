#pragma once
#include "disk/cfileoperate.h"
#include "partition/sector_source.h"

namespace kb {

// Table reads from an open disk or image file.
class FileSectorSource : public SectorSource
{
public:
    explicit FileSectorSource(CFileOperate& file) : m_file(file) {}
    bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;

private:
    CFileOperate& m_file;
};

}  // namespace kb
