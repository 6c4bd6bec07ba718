/*
 * Writes prepared byte regions to a disk or image in two passes. First every region is re-read and
 * compared with its expected bytes, and a mismatch or failed read stops before anything is
 * written. Then each region is written, flushed and read back in order before the next one starts.
 * NativeTableDevice wraps an exclusively opened handle, reading through a FileSource that borrows
 * it. WriteTablesTo opens the device, runs WriteTables and lets the unique_ptr close the handle;
 * every failure returns a WriteOutcome naming the step and the region.
 */
#include "partition/table_write.h"

#include "platform/exclusive_open.h"
#include "platform/file_source.h"
#include "platform/last_error.h"

#include <cstdint>
#include <limits>

namespace kb {

namespace {

constexpr std::uint32_t kTableSectorSize = 512;

// Writes on a handle of its own, read through a sector source over it.
class NativeTableDevice : public TableDevice
{
public:
    // The reader shares the handle without owning it, so only the destructor closes it.
    explicit NativeTableDevice(platform::NativeHandle handle)
        : m_handle(handle), m_reader(platform::FileSource::Borrow(handle))
    {
    }
    ~NativeTableDevice() override { platform::CloseFile(m_handle); }
    NativeTableDevice(const NativeTableDevice&) = delete;
    NativeTableDevice& operator=(const NativeTableDevice&) = delete;

    // 0 when the handle could not be sized, which no write accepts.
    std::uint32_t LogicalSectorSize() override { return m_reader ? m_reader->SectorSize() : 0; }

    bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override
    {
        // A null reader, meaning the handle could not be wrapped, makes every read fail.
        return m_reader && platform::ReadWhole(*m_reader, offset, buffer, count);
    }

    bool WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t count) override
    {
        // Offsets above the largest int64 cannot be passed to the signed seek, so they fail there.
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
            !platform::SeekFile(m_handle, static_cast<std::int64_t>(offset), platform::SeekOrigin::Begin, nullptr))
            return false;
        // Repeats until every byte is written, since one call may write fewer bytes than asked;
        // zero or a negative count ends with failure.
        while (count > 0) {
            const std::int64_t n = platform::WriteFile(m_handle, buffer, count);
            if (n <= 0)
                return false;
            buffer += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool Flush() override { return platform::FlushFile(m_handle); }

private:
    platform::NativeHandle m_handle;
    std::unique_ptr<platform::FileSource> m_reader;  // borrows m_handle
};

// Reads the platform's last error at once, so it must be called right after the call that failed.
WriteOutcome Failed(WriteStep step, std::size_t region, std::size_t written)
{
    WriteOutcome outcome;
    outcome.step = step;
    outcome.region = region;
    outcome.regionsWritten = written;
    outcome.errorNumber = platform::LastErrorNumber();
    return outcome;
}

}  // namespace

std::unique_ptr<TableDevice> OpenTableDevice(const char* path)
{
    const platform::NativeHandle handle = platform::OpenFileExclusive(path);
    if (handle == platform::kInvalidHandle)
        return nullptr;
    return std::make_unique<NativeTableDevice>(handle);
}

WriteOutcome WriteTables(TableDevice& device, const std::vector<TableRegion>& regions)
{
    const std::uint32_t sectorSize = device.LogicalSectorSize();
    // A device reporting 0 (size unknown) is refused here as well, with that 0 stored in
    // sectorSize.
    if (sectorSize != kTableSectorSize) {
        WriteOutcome outcome = Failed(WriteStep::SectorSizeNot512, 0, 0);
        outcome.sectorSize = sectorSize;
        return outcome;
    }
    // Everything is compared before anything is written.
    std::vector<std::uint8_t> now;
    // A replacement whose length differs from expected is reported as ReadFailed, before any byte
    // is written.
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const TableRegion& r = regions[i];
        now.resize(r.expected.size());
        if (r.replacement.size() != r.expected.size() || !device.ReadAt(r.offset, now.data(), now.size()))
            return Failed(WriteStep::ReadFailed, i, 0);
        if (now != r.expected)
            return Failed(WriteStep::ChangedOnDisk, i, 0);
    }
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const TableRegion& r = regions[i];
        if (!device.WriteAt(r.offset, r.replacement.data(), r.replacement.size()))
            return Failed(WriteStep::WriteFailed, i, i);
        if (!device.Flush())
            return Failed(WriteStep::FlushFailed, i, i);
        now.resize(r.replacement.size());
        if (!device.ReadAt(r.offset, now.data(), now.size()))
            return Failed(WriteStep::ReadBackFailed, i, i);
        // Comparing the read-back bytes catches a device that accepted the write but holds other
        // data.
        if (now != r.replacement)
            return Failed(WriteStep::ReadBackMismatch, i, i);
    }
    WriteOutcome done;
    done.regionsWritten = regions.size();
    return done;
}

WriteOutcome WriteTablesTo(const char* path, const std::vector<TableRegion>& regions)
{
    const std::unique_ptr<TableDevice> device = OpenTableDevice(path);
    if (!device)
        return Failed(WriteStep::OpenFailed, 0, 0);
    return WriteTables(*device, regions);
}

}  // namespace kb
