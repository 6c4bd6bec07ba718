#include "recovery/table_snapshot.h"

#include "partition/file_sector_source.h"
#include "partition/gpt_reader.h"
#include "platform/last_error.h"

namespace kb::recovery {

TableSnapshot ReadTableSnapshot(CFileOperate& disk)
{
    TableSnapshot snapshot;
    const DWORDLONG end = disk.Seek(0, DISK_ORIGIN_END);
    FileSectorSource source(disk);
    if (end == CFileOperate::kSeekFailed || !source.ReadAt(0, snapshot.sector0.data(), kSectorSize)) {
        snapshot.systemError = platform::LastError();
        return snapshot;
    }
    snapshot.read = true;
    snapshot.diskSectors = end / kSectorSize;
    snapshot.gpt = gpt::IsProtectiveMbr(snapshot.sector0.data());
    // Read on every disk large enough: a GPT backup file may be written back to a disk whose
    // sector 0 no longer marks it as GPT.
    snapshot.areasRead = gpt::ReadAreas(source, snapshot.diskSectors, &snapshot.areas);
    return snapshot;
}

TableSnapshot ReadTableSnapshot(const std::string& diskPath)
{
    CFileOperate disk;
    if (!disk.Open(diskPath.c_str(), true)) {
        TableSnapshot failed;
        failed.systemError = platform::LastError();
        return failed;
    }
    return ReadTableSnapshot(disk);
}

}  // namespace kb::recovery
