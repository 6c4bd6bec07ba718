#include "partition/table_write.h"

#include "platform/disk_queries.h"
#include "platform/exclusive_open.h"
#include "platform/last_error.h"

#include <cstdint>
#include <limits>

namespace kb {

namespace {

constexpr std::uint32_t kTableSectorSize = 512;

// Positioned reads and writes on a handle of its own, loop until done or failed.
class NativeTableDevice : public TableDevice
{
public:
    explicit NativeTableDevice(platform::NativeHandle handle) : m_handle(handle) {}
    ~NativeTableDevice() override { platform::CloseFile(m_handle); }
    NativeTableDevice(const NativeTableDevice&) = delete;
    NativeTableDevice& operator=(const NativeTableDevice&) = delete;

    std::uint32_t LogicalSectorSize() override
    {
        platform::DiskGeometry geometry;
        return platform::QueryDiskGeometry(m_handle, &geometry) ? geometry.bytesPerSector : 0;
    }

    bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override
    {
        while (count > 0) {
            const std::int64_t n = platform::ReadFileAt(m_handle, buffer, count, offset);
            if (n <= 0)
                return false;
            buffer += n;
            offset += static_cast<std::uint64_t>(n);
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool WriteAt(std::uint64_t offset, const std::uint8_t* buffer, std::size_t count) override
    {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
            !platform::SeekFile(m_handle, static_cast<std::int64_t>(offset), platform::SeekOrigin::Begin, nullptr))
            return false;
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
};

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
    if (sectorSize != kTableSectorSize) {
        WriteOutcome outcome = Failed(WriteStep::SectorSizeNot512, 0, 0);
        outcome.sectorSize = sectorSize;
        return outcome;
    }
    // Everything is compared before anything is written.
    std::vector<std::uint8_t> now;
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
