#include "recovery/table_snapshot.h"

#include "disk/cfileoperate.h"
#include "partition/gpt_reader.h"
#include "platform/last_error.h"

namespace kb::recovery {

TableSnapshot ReadTableSnapshot(platform::SectorSource* disk)
{
    TableSnapshot snapshot;
    if (disk == nullptr || !platform::ReadWhole(*disk, 0, snapshot.sector0.data(), kSectorSize)) {
        snapshot.errorNumber = platform::LastErrorNumber();
        return snapshot;
    }
    snapshot.read = true;
    snapshot.diskSectors = disk->Size() / kSectorSize;
    snapshot.gpt = gpt::IsProtectiveMbr(snapshot.sector0.data());
    // Read on every disk large enough: a GPT backup file may be written back to a disk whose
    // sector 0 no longer marks it as GPT.
    snapshot.areasRead = gpt::ReadAreas(*disk, snapshot.diskSectors, &snapshot.areas);
    if (!snapshot.areasRead && snapshot.gpt)
        snapshot.errorNumber = platform::LastErrorNumber();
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
    return ReadTableSnapshot(disk.Sectors());
}

}  // namespace kb::recovery
