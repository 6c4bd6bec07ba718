#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Every partition-table write goes through here: the areas are re-read and compared with what the
// new bytes were built from, written one area at a time in the order given, each flushed and read
// back before the next is touched. On a GPT disk the backup area is given first, so that one copy
// of the table is whole whatever happens during the write.
namespace kb {

struct TableRegion {
    std::uint64_t offset = 0;               // byte offset on the disk
    std::vector<std::uint8_t> expected;     // what the disk must hold now
    std::vector<std::uint8_t> replacement;  // what it gets (same length)
};

// The open device a write works on.
class TableDevice
{
public:
    virtual ~TableDevice() = default;
    // Bytes per logical sector; 0 when the device does not say.
    virtual std::uint32_t LogicalSectorSize() = 0;
    virtual bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) = 0;
    virtual bool WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t count) = 0;
    virtual bool Flush() = 0;
};

// A disk, device or image file opened exclusively for the write; null with the last error set.
std::unique_ptr<TableDevice> OpenTableDevice(const char* path);

enum class WriteStep {
    Done,
    OpenFailed,        // the device could not be opened exclusively
    SectorSizeNot512,  // every LBA here counts 512-byte sectors
    ReadFailed,        // an area could not be re-read before writing
    ChangedOnDisk,     // an area no longer holds what the new bytes were built from; nothing written
    WriteFailed,
    FlushFailed,
    ReadBackFailed,
    ReadBackMismatch,  // the device holds other bytes than were written
};

struct WriteOutcome {
    WriteStep step = WriteStep::Done;
    std::size_t region = 0;          // index of the region the step failed on
    std::size_t regionsWritten = 0;  // regions written, flushed and read back whole
    int errorNumber = 0;             // errno of a failed call
    std::uint32_t sectorSize = 0;    // with SectorSizeNot512: the device's size
};

WriteOutcome WriteTables(TableDevice& device, const std::vector<TableRegion>& regions);

// Opens path exclusively and writes; the device is closed before returning.
WriteOutcome WriteTablesTo(const char* path, const std::vector<TableRegion>& regions);

}  // namespace kb
