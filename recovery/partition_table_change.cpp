/*
 * Builds and carries out partition-table changes: saving sector 0 or both GPT areas to a backup
 * file, writing a scanned volume's entry back into the MBR or GPT, and writing a backup file back
 * over the tables. Each change is a list of TableRegions (disk offset, the bytes expected there,
 * the bytes to write) built against a TableSnapshot read earlier. The order is plan, then
 * StillAsRead compares the disk with every region, then the backup or safety copy is saved, then
 * WriteChecked compares again, writes, reads back and asks the system to reread the table. Each
 * step reports a TableChangeOutcome naming where it stopped.
 */
#include "recovery/partition_table_change.h"

#include "disk/cfileoperate.h"
#include "partition/gpt_layout.h"
#include "partition/gpt_reader.h"
#include "partition/mbr_layout.h"
#include "partition/volume_boot_sector.h"
#include "platform/atomic_file.h"
#include "platform/file_identity.h"
#include "platform/last_error.h"

#include <ctime>

namespace kb::recovery {

using kb::platform::LastErrorNumber;

namespace {

// Reads the error number of the call that just failed, so it must run right after that call,
// before anything else can change it.
TableChangeOutcome Failed(TableChangeStep step) { return {step, LastErrorNumber()}; }

// The proposed name is the local time plus suffix. An empty answer from the destination is the
// user declining, reported as ChooseBackup with error number 0.
TableChangeOutcome SaveBackup(const std::vector<std::uint8_t>& bytes, const char* suffix,
                              BackupDestination& destination)
{
    const std::string path = destination.Choose(ProposedBackupName(suffix));
    if (path.empty())
        return {TableChangeStep::ChooseBackup, 0};
    if (!kb::platform::WriteFileAtomically(path, bytes.data(), bytes.size()))
        return Failed(TableChangeStep::WriteBackup);
    // Reported only once the file is complete; nothing has been written to the disk at this point.
    destination.Saved(path, std::string(suffix) == ".gpt");
    return {};
}

// Something of that name exists (a file, a folder or a device).
bool PathTaken(const std::string& path)
{
    kb::platform::FileIdentity identity;
    // A name counts as free only when its identity cannot be read.
    return kb::platform::IdentifyFile(path.c_str(), &identity);
}

// Whether the disk still holds the areas regions were built from; checked before a backup or
// safety copy is made, so that a change refused later leaves no misleading file behind. The
// checked write compares again right before it writes.
TableChangeOutcome StillAsRead(const std::string& diskPath, const std::vector<TableRegion>& regions)
{
    CFileOperate disk;
    // A failed open and a missing sector source both end as ReadDisk.
    kb::platform::FileSource* source = disk.Open(diskPath.c_str(), true) ? disk.Sectors() : nullptr;
    if (source == nullptr)
        return Failed(TableChangeStep::ReadDisk);
    std::vector<std::uint8_t> now;
    for (const TableRegion& region : regions) {
        // Each region is compared over exactly the length the plan recorded; with no regions the
        // check succeeds.
        now.resize(region.expected.size());
        if (!kb::platform::ReadWhole(*source, region.offset, now.data(), now.size()))
            return Failed(TableChangeStep::ReadDisk);
        // Error number 0 here, because no call failed. Since the tables no longer match, the plan
        // is stale and no file has been saved yet.
        if (now != region.expected)
            return {TableChangeStep::TablesChanged, 0};
    }
    return {};
}

// A refusal comes from the planned table itself, so it carries no error number; callers fill in
// the reason fields.
TableChangeOutcome Refused() { return {TableChangeStep::Refused, 0}; }

TableChangeOutcome WriteChecked(const std::string& diskPath, const std::vector<TableRegion>& regions)
{
    const WriteOutcome written = WriteTablesTo(diskPath.c_str(), regions);
    // Starts with the write's error number. Steps that share a cause share a TableChangeStep:
    // WriteFailed and FlushFailed both become WriteDisk, and ReadBackFailed and ReadBackMismatch
    // both become ReadBack.
    TableChangeOutcome outcome{TableChangeStep::None, written.errorNumber};
    switch (written.step) {
    // A successful write never carries an error number.
    case WriteStep::Done: outcome.errorNumber = 0; break;
    case WriteStep::OpenFailed: outcome.failedStep = TableChangeStep::OpenDisk; break;
    case WriteStep::SectorSizeNot512:
        outcome.failedStep = TableChangeStep::SectorSize;
        // Keeps the sector size the disk reported, so the message can name it.
        outcome.sectorSize = written.sectorSize;
        break;
    case WriteStep::ReadFailed: outcome.failedStep = TableChangeStep::ReadDisk; break;
    case WriteStep::ChangedOnDisk: outcome.failedStep = TableChangeStep::TablesChanged; break;
    case WriteStep::WriteFailed:
    case WriteStep::FlushFailed: outcome.failedStep = TableChangeStep::WriteDisk; break;
    case WriteStep::ReadBackFailed:
    case WriteStep::ReadBackMismatch: outcome.failedStep = TableChangeStep::ReadBack; break;
    }
    // The system is asked to see the new table now, so that the partition appears without a restart.
    if (outcome.Succeeded())
        outcome.reread = kb::platform::RereadPartitionTable(diskPath.c_str(), &outcome.rereadErrorNumber);
    // A failed reread sets only reread and rereadErrorNumber; failedStep stays None.
    return outcome;
}

std::vector<std::uint8_t> Sector0Bytes(const TableSnapshot& snapshot)
{
    // The snapshot's sector 0 as bytes. It serves both as the expected content of the MBR region
    // and as the MBR backup.
    return std::vector<std::uint8_t>(snapshot.sector0.begin(), snapshot.sector0.end());
}

// The backup area first: should the write stop half-way, one GPT copy is whole.
std::vector<TableRegion> GptRegions(const gpt::Areas& now, const gpt::Areas& next)
{
    // The backup area starts at byte BackupAreaLba times 512 and the primary area at byte 0. Each
    // region expects the snapshot's area and writes the edited one.
    return {{now.BackupAreaLba() * kSectorSize, now.backup, next.backup}, {0, now.primary, next.primary}};
}

void PlanGpt(const ResultRow& row, const TableSnapshot& basedOn, VolumeRestorePlan* plan)
{
    // Marked GPT before anything can fail. Each later assignment replaces the whole refusal, which
    // is why gpt is set again after each one.
    plan->gpt = true;
    plan->refusal.gpt = true;
    if (!basedOn.areasRead) {
        plan->refusal = {TableChangeStep::ReadDisk, basedOn.errorNumber};
        plan->refusal.gpt = true;
        return;
    }
    // Rounds up to whole sectors. For example, 1,000,000 bytes is 1953 full sectors plus 64 bytes,
    // so 1954 sectors.
    const std::uint64_t sectors = row.sizeBytes / kSectorSize + (row.sizeBytes % kSectorSize != 0 ? 1 : 0);
    // The new entry gets a fresh random GUID. The edited areas come back in edit.areas, or a
    // refusal comes back with the slot that is in the way.
    const gpt::EditResult edit = gpt::AddBasicDataPartition(basedOn.areas, row.startSector, sectors, gpt::RandomGuid());
    if (edit.refusal != gpt::EditRefusal::None) {
        plan->refusal = Refused();
        plan->refusal.gpt = true;
        plan->refusal.gptRefusal = edit.refusal;
        plan->refusal.overlappedSlot = edit.overlappedSlot;
        return;
    }
    plan->gptSlot = edit.slot;
    plan->sectorCount = sectors;
    plan->regions = GptRegions(basedOn.areas, edit.areas);
    // The backup holds the areas as the snapshot read them, so it brings back the tables from
    // before this change.
    plan->backup = gpt::BackupFileBytes(basedOn.areas);
}

void PlanMbr(const std::string& diskPath, const ResultRow& row, const TableSnapshot& basedOn, VolumeRestorePlan* plan)
{
    // The type written depends on the volume's header form, read now from its first sector; a
    // read that fails leaves zeros, which no header form matches.
    BYTE first[kSectorSize] = {};
    {
        CFileOperate disk;
        if (kb::platform::FileSource* source = disk.Open(diskPath.c_str(), true) ? disk.Sectors() : nullptr)
            source->ReadAt(row.startSector * kSectorSize, first, kSectorSize);
    }
    // The new sector is built from the snapshot's sector 0, not from the disk as it is now, so the
    // plan matches what the listing saw; a fresh random disk signature is passed.
    const mbr::RestorePlan built =
        mbr::BuildRestoredMbr(basedOn.sector0.data(), row.startSector, mbr::PartitionTypeForRow(first, row.type),
                              row.sizeBytes, mbr::RandomDiskSignature());
    if (built.refusal != mbr::RestoreRefusal::None) {
        plan->refusal = Refused();
        plan->refusal.mbrRefusal = built.refusal;
        return;
    }
    plan->partitionType = built.partitionType;
    plan->sectorCount = built.sectorCount;
    plan->mbrEntry = built.entry;
    plan->entryInUse = built.entryInUse;
    plan->overlappedEntry = built.overlappedEntry;
    // One region at byte 0: it expects the snapshot's sector 0 and writes the built sector. The
    // backup is that same old sector 0.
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
    // A four-digit year gives a 19-character stamp, which fits the 32-byte buffer; the suffix is
    // appended after it.
    std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
    return std::string(text) + suffix;
}

TableChangeOutcome BackupMbr(const std::string& diskPath, BackupDestination& destination)
{
    const TableSnapshot snapshot = ReadTableSnapshot(diskPath);
    // On a GPT disk whose areas did not read, the backup is refused rather than saved as sector 0
    // alone.
    if (!snapshot.read || (snapshot.gpt && !snapshot.areasRead)) {
        TableChangeOutcome failed{TableChangeStep::ReadDisk, snapshot.errorNumber};
        failed.gpt = snapshot.gpt;
        return failed;
    }
    // A GPT disk saves both areas as .gpt; any other disk saves the 512 bytes of sector 0 as .mbr.
    TableChangeOutcome outcome = snapshot.gpt ? SaveBackup(gpt::BackupFileBytes(snapshot.areas), ".gpt", destination)
                                              : SaveBackup(Sector0Bytes(snapshot), ".mbr", destination);
    outcome.gpt = snapshot.gpt;
    return outcome;
}

VolumeRestorePlan PlanVolumeRestore(const std::string& diskPath, const ResultRow& row, const TableSnapshot& basedOn)
{
    VolumeRestorePlan plan;
    // An unread snapshot refuses with its error number. Otherwise the snapshot's scheme picks the
    // planner. Nothing is written here; PlanMbr only reads the volume's first sector.
    if (!basedOn.read)
        plan.refusal = {TableChangeStep::ReadDisk, basedOn.errorNumber};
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
    // Each step runs only after the previous one succeeded. A backup is saved only for tables
    // still on disk, and the disk is written only after that backup is saved.
    TableChangeOutcome outcome = StillAsRead(diskPath, plan.regions);
    if (outcome.Succeeded())
        outcome = SaveBackup(plan.backup, plan.gpt ? ".gpt" : ".mbr", destination);
    if (outcome.Succeeded())
        outcome = WriteChecked(diskPath, plan.regions);
    // Set last, so that a failure at any step still says which scheme was involved.
    outcome.gpt = plan.gpt;
    return outcome;
}

TableChangeOutcome RestoreVolumeEntry(const std::string& diskPath, const ResultRow& row, BackupDestination& destination)
{
    // Snapshot, plan and write happen in one call, with no pause to show the plan's warnings.
    return CarryOutVolumeRestore(diskPath, PlanVolumeRestore(diskPath, row, ReadTableSnapshot(diskPath)), destination);
}

TableChangeOutcome ReadTableFile(const std::string& backupPath, TableFile* file)
{
    // Both GPT areas together; a file of exactly this length is taken as a GPT backup.
    constexpr std::size_t kGptBackupBytes = (gpt::kPrimaryAreaSectors + gpt::kBackupAreaSectors) * kSectorSize;
    // One byte more than a GPT backup, so that a longer file is not taken for one.
    std::vector<std::uint8_t> bytes(kGptBackupBytes + 1);
    std::size_t length = 0;
    {
        CFileOperate reader;
        if (!reader.Open(backupPath.c_str(), true))
            return Failed(TableChangeStep::OpenBackupFile);
        int n;
        // Reads until the buffer is full or Read returns 0 or less; a short read simply goes round
        // the loop again.
        while (length < bytes.size() &&
               (n = reader.Read(bytes.data() + length, static_cast<int>(bytes.size() - length))) > 0)
            length += static_cast<std::size_t>(n);
    }
    // Fewer than 512 bytes cannot hold a sector 0.
    if (length < kSectorSize)
        return Failed(TableChangeStep::ReadBackupFile);
    // Any other length of 512 or more, including one byte more than a GPT backup, is taken as an
    // MBR file and cut to its first 512 bytes.
    file->gpt = length == kGptBackupBytes;
    bytes.resize(file->gpt ? kGptBackupBytes : kSectorSize);
    // Only MBR files are checked for the 55 AA signature here; a GPT backup is checked against the
    // disk when it is written.
    if (!file->gpt && !kb::mbr::HasBootSignature(bytes.data()))
        return {TableChangeStep::NotAnMbr, 0};
    file->bytes = std::move(bytes);
    return {};
}

TableChangeOutcome CheckTableFileFitsDisk(const TableFile& file, const TableSnapshot& basedOn)
{
    // GPT files pass here, because AreasFromBackupFile checks them when they are written. Unread
    // snapshots also pass, because the write refuses them.
    if (file.gpt || !basedOn.read)
        return {};
    const BYTE* sector = file.bytes.data();
    // An MBR written over a GPT disk must keep a protective entry, or the GPT would be hidden.
    if (basedOn.gpt && !gpt::IsProtectiveMbr(sector))
        return {TableChangeStep::HidesGpt, 0};
    // When sector 0 now holds a volume boot sector, only a byte-identical file passes.
    if (mbr::IsVolumeBootSector(basedOn.sector0.data()) && file.bytes != Sector0Bytes(basedOn))
        return {TableChangeStep::OverVolume, 0};
    for (int i = 0; i < mbr::kEntryCount; ++i) {
        const BYTE* entry = mbr::EntryAt(sector, i);
        // Empty and protective entries are skipped; a protective entry may reach past the disk's
        // end.
        if (entry[mbr::kEntryType] == 0 || entry[mbr::kEntryType] == gpt::kProtectiveMbrType)
            continue;
        // Summed in 64 bits so the end cannot wrap: start 0xFFFFFF00 plus count 0x200 is
        // 0x100000100, which in 32 bits would wrap to 0x100.
        const std::uint64_t end =
            std::uint64_t{Le32(entry + mbr::kEntryFirstSector)} + Le32(entry + mbr::kEntrySectorCount);
        if (end > basedOn.diskSectors) {
            TableChangeOutcome outcome{TableChangeStep::PastDiskEnd, 0};
            outcome.pastEndEntry = i;
            outcome.diskSectors = basedOn.diskSectors;
            return outcome;
        }
    }
    return {};
}

std::string SafetyCopyPath(const std::string& restoredFilePath, bool gpt)
{
    const std::size_t slash = restoredFilePath.rfind('/');
    // The folder is everything up to and including the last '/', and empty for a bare file name.
    const std::string folder = slash == std::string::npos ? std::string() : restoredFilePath.substr(0, slash + 1);
    const char* suffix = gpt ? ".gpt" : ".mbr";
    std::string stamp = ProposedBackupName("");
    std::string path = folder + stamp + "-before-restore" + suffix;
    // The stamp is taken once. While the name is taken, -2, -3 and so on are tried.
    for (int n = 2; PathTaken(path); ++n)
        path = folder + stamp + "-before-restore-" + std::to_string(n) + suffix;
    return path;
}

TableChangeOutcome WriteTableFileAfterSafetyCopy(const std::string& diskPath, const TableFile& file,
                                                 const std::string& safetyCopyPath, const TableSnapshot& basedOn)
{
    if (!basedOn.read || (file.gpt && !basedOn.areasRead))
        return {TableChangeStep::ReadDisk, basedOn.errorNumber};
    std::vector<TableRegion> regions;
    std::vector<std::uint8_t> safetyCopy;
    if (file.gpt) {
        gpt::Areas fromFile;
        // The GPT file is fitted to this disk's sector count; any problem refuses the change with
        // error number 0 and nothing written.
        const gpt::BackupFileProblem problem = gpt::AreasFromBackupFile(file.bytes, basedOn.diskSectors, &fromFile);
        if (problem != gpt::BackupFileProblem::None) {
            TableChangeOutcome outcome = Refused();
            outcome.gpt = true;
            outcome.fileProblem = problem;
            return outcome;
        }
        regions = GptRegions(basedOn.areas, fromFile);
        // The safety copy holds the disk's current tables from the snapshot, not the file's
        // tables.
        safetyCopy = gpt::BackupFileBytes(basedOn.areas);
    } else {
        regions = {{0, Sector0Bytes(basedOn), file.bytes}};
        safetyCopy = Sector0Bytes(basedOn);
    }
    // Compared before the safety copy is written, so a change refused here leaves no copy behind.
    TableChangeOutcome outcome = StillAsRead(diskPath, regions);
    if (!outcome.Succeeded())
        return outcome;
    if (!kb::platform::WriteFileAtomically(safetyCopyPath, safetyCopy.data(), safetyCopy.size()))
        return Failed(TableChangeStep::WriteBackup);
    outcome = WriteChecked(diskPath, regions);
    outcome.gpt = file.gpt;
    return outcome;
}

TableChangeOutcome RestoreMbrFromFile(const std::string& diskPath, const std::string& backupPath)
{
    TableFile file;
    const TableChangeOutcome read = ReadTableFile(backupPath, &file);
    if (!read.Succeeded())
        return read;
    // The safety copy's suffix follows the file's kind. The snapshot is read only after the file,
    // right before the write.
    return WriteTableFileAfterSafetyCopy(diskPath, file, SafetyCopyPath(backupPath, file.gpt),
                                         ReadTableSnapshot(diskPath));
}

}  // namespace kb::recovery
