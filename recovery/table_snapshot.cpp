#include "recovery/table_snapshot.h"

#include "partition/gpt_reader.h"
#include "platform/file_source.h"
#include "platform/last_error.h"

namespace kb::recovery {

TableSnapshot ReadTableSnapshot(CFileOperate& disk)
{
    TableSnapshot snapshot;
    const auto source = platform::FileSource::Borrow(disk.Handle());
    if (!source || !platform::ReadWhole(*source, 0, snapshot.sector0.data(), kSectorSize)) {
        snapshot.errorNumber = platform::LastErrorNumber();
        return snapshot;
    }
    snapshot.read = true;
    snapshot.diskSectors = source->Size() / kSectorSize;
    snapshot.gpt = gpt::IsProtectiveMbr(snapshot.sector0.data());
    // Read on every disk large enough: a GPT backup file may be written back to a disk whose
    // sector 0 no longer marks it as GPT.
    snapshot.areasRead = gpt::ReadAreas(*source, snapshot.diskSectors, &snapshot.areas);
    return snapshot;
}

TableSnapshot ReadTableSnapshot(const std::string& diskPath)
{
    CFileOperate disk;
    if (!disk.Open(diskPath.c_str(), true)) {
        TableSnapshot failed;
        failed.errorNumber = platform::LastErrorNumber();
        return failed;
    }
    return ReadTableSnapshot(disk);
}

}  // namespace kb::recovery
