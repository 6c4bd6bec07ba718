#pragma once
#include "base/kb_types.h"
#include "partition/gpt_areas.h"
#include "platform/sector_source.h"

#include <array>
#include <cstdint>
#include <string>

namespace kb::recovery {

// The partition-table areas of a disk as they were read for a listing: a later table write is
// built from them and refused if the disk no longer holds them.
struct TableSnapshot {
    bool read = false;              // sector 0 was read
    int errorNumber = 0;  // errno when it was not, or when a GPT disk's areas were not
    std::array<BYTE, kSectorSize> sector0{};
    std::uint64_t diskSectors = 0;  // whole 512-byte sectors of the disk
    bool gpt = false;               // sector 0 is a protective MBR
    bool areasRead = false;         // the two GPT table areas were read into areas (any disk that holds them)
    gpt::Areas areas;
};

// Reads the snapshot from an open disk's source (null: the disk could not be read, the last error
// says why), or opens the disk read-only for it.
TableSnapshot ReadTableSnapshot(platform::SectorSource* disk);
TableSnapshot ReadTableSnapshot(const std::string& diskPath);

}  // namespace kb::recovery
