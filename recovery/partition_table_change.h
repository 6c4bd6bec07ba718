#pragma once
#include "partition/gpt_areas.h"
#include "partition/gpt_editor.h"
#include "partition/mbr_entry_builder.h"
#include "partition/table_write.h"
#include "recovery/result_row.h"
#include "recovery/table_snapshot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kb::recovery {

// The step at which a partition-table change stopped.
enum class TableChangeStep {
    None,            // nothing failed
    ReadDisk,        // the disk could not be opened or sector 0 could not be read
    ChooseBackup,    // no backup file was chosen (cancelled)
    WriteBackup,     // the backup file could not be written in full
    OpenBackupFile,  // the file to restore from could not be opened
    ReadBackupFile,  // the file to restore from holds fewer than 512 bytes
    OpenDisk,        // the disk could not be opened (exclusively) for writing
    WriteDisk,       // a table area could not be written in full or flushed
    Refused,         // the new table would be wrong (see mbrRefusal, gptRefusal, fileProblem); nothing written
    TablesChanged,   // the disk no longer holds the tables the change was built from; nothing written
    SectorSize,      // the disk's logical sectors are not 512 bytes (see sectorSize); nothing written
    ReadBack,        // the tables read back after the write differ from what was written
    NotAnMbr,        // the file to restore from is no GPT backup and its first sector does not end in 55 AA
};

struct TableChangeOutcome {
    TableChangeStep failedStep = TableChangeStep::None;
    // errno of the call that failed at that step (0: no call failed).
    int errorNumber = 0;
    mbr::RestoreRefusal mbrRefusal = mbr::RestoreRefusal::None;
    gpt::EditRefusal gptRefusal = gpt::EditRefusal::None;
    std::uint32_t overlappedSlot = 0;  // with gptRefusal Overlap: 0-based slot in the way
    gpt::BackupFileProblem fileProblem = gpt::BackupFileProblem::None;
    std::uint32_t sectorSize = 0;
    bool gpt = false;  // the change was to a GPT disk's tables

    bool Succeeded() const { return failedStep == TableChangeStep::None; }
};

// Where a backup of sector 0 goes; the window asks the user, the command line takes it as given.
class BackupDestination
{
public:
    virtual ~BackupDestination() = default;
    // The path to save to, proposing proposedName; empty when the user declines.
    virtual std::string Choose(const std::string& proposedName) = 0;
    // Called once the backup is complete and on disk, before anything is written to the disk.
    virtual void Saved(const std::string& path) { (void)path; }
};

// Local date and time as yyyy-MM-dd-hh-mm-ss followed by suffix (".mbr", or ".gpt" for the two GPT areas).
std::string ProposedBackupName(const char* suffix = ".mbr");

// Saves sector 0 of the disk to the chosen file. The file is written under a temporary name
// beside it and moved over it only once complete and flushed, so a failure never costs the user
// an older file of that name.
TableChangeOutcome BackupMbr(const std::string& diskPath, BackupDestination& destination);

// What restoring a row's volume would write, built from the tables the user's listing saw: on an
// MBR disk entry 4 of sector 0, on a GPT disk a new entry in both GPT copies. Shown to the user
// (warnings) before anything is saved or written.
struct VolumeRestorePlan {
    TableChangeOutcome refusal;  // failedStep None when the plan can be carried out
    bool gpt = false;
    bool entry4InUse = false;    // MBR: entry 4 held a partition, which is replaced
    int overlappedEntry = -1;    // MBR: 0-based entry the new partition overlaps, or -1
    std::uint32_t gptSlot = 0;   // GPT: the slot filled
    BYTE partitionType = 0;      // MBR: the type byte written
    std::uint32_t sectorCount = 0;  // MBR: the sector count written
    std::vector<TableRegion> regions;  // in write order
    std::vector<std::uint8_t> backup;  // the backup file's bytes
};
VolumeRestorePlan PlanVolumeRestore(const std::string& diskPath, const ResultRow& row, const TableSnapshot& basedOn);

// Saves the plan's backup (".mbr", or ".gpt" holding both GPT areas), then writes the plan's tables
// through the checked write: refused if the disk changed since basedOn was read, read back after.
TableChangeOutcome CarryOutVolumeRestore(const std::string& diskPath, const VolumeRestorePlan& plan,
                                         BackupDestination& destination);

// Plans from the tables as they are now and carries the plan out.
TableChangeOutcome RestoreVolumeEntry(const std::string& diskPath, const ResultRow& row,
                                      BackupDestination& destination);

// A partition-table backup file as read for restoring: a GPT backup (both areas, exactly their
// length) or the first 512 bytes of any other file, which must end in 55 AA (a file of zeros or
// of anything else would wipe the partition table).
struct TableFile {
    bool gpt = false;
    std::vector<std::uint8_t> bytes;  // the two areas, or sector 0
};
TableChangeOutcome ReadTableFile(const std::string& backupPath, TableFile* file);

// Where the disk's current tables are saved before a file is restored over them: beside that
// file, named after the local time ("2013-05-06-14-03-59-before-restore.mbr", or ".gpt" with both
// GPT areas), never over an older file.
std::string SafetyCopyPath(const std::string& restoredFilePath, bool gpt = false);

// Saves the tables basedOn holds to safetyCopyPath and, once that copy is complete and on disk,
// writes the file's tables through the checked write against basedOn. A GPT backup is refused
// for a disk of another size.
TableChangeOutcome WriteTableFileAfterSafetyCopy(const std::string& diskPath, const TableFile& file,
                                                 const std::string& safetyCopyPath, const TableSnapshot& basedOn);

// ReadTableFile, then WriteTableFileAfterSafetyCopy with the copy at SafetyCopyPath(backupPath),
// against the tables as they are now.
TableChangeOutcome RestoreMbrFromFile(const std::string& diskPath, const std::string& backupPath);

}  // namespace kb::recovery
