#include "recovery/partition_table_change.h"

#include "disk/cfileoperate.h"
#include "partition/gpt_layout.h"
#include "platform/last_error.h"

#include <ctime>

namespace kb::recovery {

using kb::platform::LastError;

namespace {

TableChangeOutcome Failed(TableChangeStep step) { return {step, LastError()}; }

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string partial = path + ".partial";
    kb::platform::RemoveFile(partial.c_str());
    bool written = false;
    {
        CFileOperate file;
        written = file.OpenOrCreate(partial.c_str()) &&
                  file.Write(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size()) &&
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

TableChangeOutcome SaveBackup(const std::vector<std::uint8_t>& bytes, const char* suffix,
                              BackupDestination& destination)
{
    const std::string path = destination.Choose(ProposedBackupName(suffix));
    if (path.empty())
        return {TableChangeStep::ChooseBackup, 0};
    if (!WriteWholeFile(path, bytes))
        return Failed(TableChangeStep::WriteBackup);
    destination.Saved(path);
    return {};
}

TableChangeOutcome Refused() { return {TableChangeStep::Refused, 0}; }

TableChangeOutcome WriteChecked(const std::string& diskPath, const std::vector<TableRegion>& regions)
{
    const WriteOutcome written = WriteTablesTo(diskPath.c_str(), regions);
    TableChangeOutcome outcome{TableChangeStep::None, written.error};
    switch (written.step) {
    case WriteStep::Done: outcome.systemError = 0; break;
    case WriteStep::OpenFailed: outcome.failedStep = TableChangeStep::OpenDisk; break;
    case WriteStep::SectorSizeNot512:
        outcome.failedStep = TableChangeStep::SectorSize;
        outcome.sectorSize = written.sectorSize;
        break;
    case WriteStep::ReadFailed: outcome.failedStep = TableChangeStep::ReadDisk; break;
    case WriteStep::ChangedOnDisk: outcome.failedStep = TableChangeStep::TablesChanged; break;
    case WriteStep::WriteFailed:
    case WriteStep::FlushFailed: outcome.failedStep = TableChangeStep::WriteDisk; break;
    case WriteStep::ReadBackFailed:
    case WriteStep::ReadBackMismatch: outcome.failedStep = TableChangeStep::ReadBack; break;
    }
    return outcome;
}

std::vector<std::uint8_t> Sector0Bytes(const TableSnapshot& snapshot)
{
    return std::vector<std::uint8_t>(snapshot.sector0.begin(), snapshot.sector0.end());
}

// The backup area first: should the write stop half-way, one GPT copy is whole.
std::vector<TableRegion> GptRegions(const gpt::Areas& now, const gpt::Areas& next)
{
    return {{now.BackupAreaLba() * kSectorSize, now.backup, next.backup}, {0, now.primary, next.primary}};
}

void PlanGpt(const ResultRow& row, const TableSnapshot& basedOn, VolumeRestorePlan* plan)
{
    plan->gpt = true;
    plan->refusal.gpt = true;
    if (!basedOn.areasRead) {
        plan->refusal = {TableChangeStep::ReadDisk, basedOn.systemError};
        plan->refusal.gpt = true;
        return;
    }
    const std::uint64_t sectors = row.sizeBytes / kSectorSize + (row.sizeBytes % kSectorSize != 0 ? 1 : 0);
    const gpt::EditResult edit = gpt::AddBasicDataPartition(basedOn.areas, row.startSector, sectors, gpt::RandomGuid());
    if (edit.refusal != gpt::EditRefusal::None) {
        plan->refusal = Refused();
        plan->refusal.gpt = true;
        plan->refusal.gptRefusal = edit.refusal;
        plan->refusal.overlappedSlot = edit.overlappedSlot;
        return;
    }
    plan->gptSlot = edit.slot;
    plan->regions = GptRegions(basedOn.areas, edit.areas);
    plan->backup = gpt::BackupFileBytes(basedOn.areas);
}

void PlanMbr(const std::string& diskPath, const ResultRow& row, const TableSnapshot& basedOn, VolumeRestorePlan* plan)
{
    // The type written depends on the volume's header form, read now from its first sector; a
    // read that fails leaves zeros, which no header form matches.
    BYTE first[kSectorSize] = {};
    {
        CFileOperate disk;
        const DWORDLONG offset = row.startSector * kSectorSize;
        if (disk.Open(diskPath.c_str(), true) && disk.Seek(static_cast<long long>(offset), DISK_ORIGIN_BEGIN) == offset)
            disk.Read(first, kSectorSize);
    }
    const mbr::RestorePlan built =
        mbr::BuildRestoredMbr(basedOn.sector0.data(), row.startSector, mbr::PartitionTypeForRow(first, row.type),
                              row.sizeBytes, mbr::RandomDiskSignature());
    if (built.refusal != mbr::RestoreRefusal::None) {
        plan->refusal = Refused();
        plan->refusal.mbrRefusal = built.refusal;
        return;
    }
    plan->entry4InUse = built.entry4InUse;
    plan->overlappedEntry = built.overlappedEntry;
    plan->regions = {{0, Sector0Bytes(basedOn), std::vector<std::uint8_t>(built.sector.begin(), built.sector.end())}};
    plan->backup = Sector0Bytes(basedOn);
}

}  // namespace

std::string ProposedBackupName(const char* suffix)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
    return std::string(text) + suffix;
}

TableChangeOutcome BackupMbr(const std::string& diskPath, BackupDestination& destination)
{
    const TableSnapshot snapshot = ReadTableSnapshot(diskPath);
    if (!snapshot.read)
        return {TableChangeStep::ReadDisk, snapshot.systemError};
    return SaveBackup(Sector0Bytes(snapshot), ".mbr", destination);
}

VolumeRestorePlan PlanVolumeRestore(const std::string& diskPath, const ResultRow& row, const TableSnapshot& basedOn)
{
    VolumeRestorePlan plan;
    if (!basedOn.read)
        plan.refusal = {TableChangeStep::ReadDisk, basedOn.systemError};
    else if (basedOn.gpt)
        PlanGpt(row, basedOn, &plan);
    else
        PlanMbr(diskPath, row, basedOn, &plan);
    return plan;
}

TableChangeOutcome CarryOutVolumeRestore(const std::string& diskPath, const VolumeRestorePlan& plan,
                                         BackupDestination& destination)
{
    if (!plan.refusal.Succeeded())
        return plan.refusal;
    TableChangeOutcome outcome = SaveBackup(plan.backup, plan.gpt ? ".gpt" : ".mbr", destination);
    if (outcome.Succeeded())
        outcome = WriteChecked(diskPath, plan.regions);
    outcome.gpt = plan.gpt;
    return outcome;
}

TableChangeOutcome RestoreVolumeEntry(const std::string& diskPath, const ResultRow& row, BackupDestination& destination)
{
    return CarryOutVolumeRestore(diskPath, PlanVolumeRestore(diskPath, row, ReadTableSnapshot(diskPath)), destination);
}

TableChangeOutcome RestoreTablesFromFile(const std::string& diskPath, const std::string& backupPath,
                                         const TableSnapshot& basedOn)
{
    constexpr std::size_t kGptBackupBytes = (gpt::kPrimaryAreaSectors + gpt::kBackupAreaSectors) * kSectorSize;
    std::vector<std::uint8_t> file(kGptBackupBytes + 1);
    int length = 0;
    {
        CFileOperate reader;
        if (!reader.Open(backupPath.c_str(), true))
            return Failed(TableChangeStep::OpenBackupFile);
        // Read as a whole: a GPT backup is told apart from an MBR backup by its exact length.
        int n;
        while (static_cast<std::size_t>(length) < file.size() &&
               (n = reader.Read(file.data() + length, static_cast<int>(file.size()) - length)) > 0)
            length += n;
    }
    if (length < static_cast<int>(kSectorSize))
        return Failed(TableChangeStep::ReadBackupFile);
    if (!basedOn.read)
        return {TableChangeStep::ReadDisk, basedOn.systemError};
    file.resize(static_cast<std::size_t>(length));

    if (file.size() == kGptBackupBytes) {
        TableChangeOutcome outcome;
        outcome.gpt = true;
        gpt::Areas fromFile;
        const gpt::BackupFileProblem problem = gpt::AreasFromBackupFile(file, basedOn.diskSectors, &fromFile);
        if (problem != gpt::BackupFileProblem::None) {
            outcome.failedStep = TableChangeStep::Refused;
            outcome.fileProblem = problem;
            return outcome;
        }
        if (!basedOn.areasRead)
            return {TableChangeStep::ReadDisk, basedOn.systemError};
        outcome = WriteChecked(diskPath, GptRegions(basedOn.areas, fromFile));
        outcome.gpt = true;
        return outcome;
    }
    file.resize(kSectorSize);
    return WriteChecked(diskPath, {{0, Sector0Bytes(basedOn), file}});
}

TableChangeOutcome RestoreMbrFromFile(const std::string& diskPath, const std::string& backupPath)
{
    return RestoreTablesFromFile(diskPath, backupPath, ReadTableSnapshot(diskPath));
}

}  // namespace kb::recovery
