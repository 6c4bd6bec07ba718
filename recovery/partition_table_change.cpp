#include "recovery/partition_table_change.h"

#include "disk/cfileoperate.h"
#include "partition/mbr_layout.h"
#include "platform/last_error.h"
#include "platform/native_file.h"
#include "recovery/restored_entry.h"

#include <ctime>

namespace kb::recovery {

using kb::platform::LastError;

namespace {

TableChangeOutcome Failed(TableChangeStep step) { return {step, LastError()}; }

TableChangeOutcome ReadSectorZero(const std::string& diskPath, BYTE* buffer)
{
    CFileOperate disk;
    if (!disk.Open(diskPath.c_str(), true))
        return Failed(TableChangeStep::ReadDisk);
    disk.Seek(0, DISK_ORIGIN_BEGIN);
    if (disk.Read(buffer, kSectorSize) <= 0)
        return Failed(TableChangeStep::ReadDisk);
    return {};
}

bool WriteWholeFile(const std::string& path, const BYTE* buffer)
{
    const std::string partial = path + ".partial";
    kb::platform::RemoveFile(partial.c_str());
    bool written = false;
    {
        CFileOperate file;
        written = file.OpenOrCreate(partial.c_str()) && file.Write(buffer, kSectorSize) == static_cast<int>(kSectorSize) &&
                  file.Flush();
    }
    written = written && kb::platform::ReplaceFile(partial.c_str(), path.c_str());
    if (!written) {
        const std::uint32_t error = LastError();
        kb::platform::RemoveFile(partial.c_str());
        kb::platform::SetLastError(error);
    }
    return written;
}

TableChangeOutcome SaveBackup(const BYTE* buffer, BackupDestination& destination)
{
    const std::string path = destination.Choose(ProposedBackupName());
    if (path.empty())
        return {TableChangeStep::ChooseBackup, 0};
    if (!WriteWholeFile(path, buffer))
        return Failed(TableChangeStep::WriteBackup);
    destination.Saved(path);
    return {};
}

// Something of that name exists (a file, a folder or a device).
bool PathTaken(const std::string& path)
{
    const kb::platform::NativeHandle handle =
        kb::platform::OpenFile(path.c_str(), kb::platform::Access::QueryOnly, kb::platform::Disposition::OpenExisting);
    if (handle == kb::platform::kInvalidHandle)
        return false;
    kb::platform::CloseFile(handle);
    return true;
}

// One 512-byte write at byte 0 of a fresh handle, pushed to the device before success is reported.
TableChangeOutcome WriteSectorZero(const std::string& diskPath, const BYTE* buffer)
{
    CFileOperate disk;
    if (!disk.Open(diskPath.c_str(), false))
        return Failed(TableChangeStep::OpenDisk);
    if (disk.Write(buffer, kSectorSize) != static_cast<int>(kSectorSize) || !disk.Flush())
        return Failed(TableChangeStep::WriteDisk);
    return {};
}

}  // namespace

std::string ProposedBackupName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
    return std::string(text) + ".mbr";
}

TableChangeOutcome BackupMbr(const std::string& diskPath, BackupDestination& destination)
{
    BYTE mbr[kSectorSize] = {};
    const TableChangeOutcome read = ReadSectorZero(diskPath, mbr);
    if (!read.Succeeded())
        return read;
    return SaveBackup(mbr, destination);
}

TableChangeOutcome RestoreVolumeEntry(const std::string& diskPath, const ResultRow& row, BackupDestination& destination)
{
    BYTE mbr[kSectorSize] = {};
    TableChangeOutcome outcome = ReadSectorZero(diskPath, mbr);
    if (outcome.Succeeded())
        outcome = SaveBackup(mbr, destination);
    if (!outcome.Succeeded())
        return outcome;
    FillRestoredPartitionEntry(mbr, row);
    return WriteSectorZero(diskPath, mbr);
}

TableChangeOutcome ReadMbrFile(const std::string& backupPath, BYTE* mbr)
{
    CFileOperate file;
    if (!file.Open(backupPath.c_str(), true))
        return Failed(TableChangeStep::OpenBackupFile);
    if (file.Read(mbr, kSectorSize) < static_cast<int>(kSectorSize))
        return Failed(TableChangeStep::ReadBackupFile);
    if (!kb::mbr::HasBootSignature(mbr))
        return {TableChangeStep::NotAnMbr, 0};
    return {};
}

std::string SafetyCopyPath(const std::string& restoredFilePath)
{
    const std::size_t slash = restoredFilePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : restoredFilePath.substr(0, slash + 1);
    std::string stamp = ProposedBackupName();
    stamp.resize(stamp.size() - std::string(".mbr").size());
    std::string path = folder + stamp + "-before-restore.mbr";
    for (int n = 2; PathTaken(path); ++n)
        path = folder + stamp + "-before-restore-" + std::to_string(n) + ".mbr";
    return path;
}

TableChangeOutcome WriteMbrAfterSafetyCopy(const std::string& diskPath, const BYTE* mbr, const std::string& safetyCopyPath)
{
    BYTE current[kSectorSize] = {};
    const TableChangeOutcome read = ReadSectorZero(diskPath, current);
    if (!read.Succeeded())
        return read;
    if (!WriteWholeFile(safetyCopyPath, current))
        return Failed(TableChangeStep::WriteBackup);
    return WriteSectorZero(diskPath, mbr);
}

TableChangeOutcome RestoreMbrFromFile(const std::string& diskPath, const std::string& backupPath)
{
    BYTE mbr[kSectorSize] = {};
    const TableChangeOutcome read = ReadMbrFile(backupPath, mbr);
    if (!read.Succeeded())
        return read;
    return WriteMbrAfterSafetyCopy(diskPath, mbr, SafetyCopyPath(backupPath));
}

}  // namespace kb::recovery
