#pragma once
#include "recovery/result_row.h"

#include <cstdint>
#include <string>

namespace kb::recovery {

// The step at which a partition-table change stopped.
enum class TableChangeStep {
    None,            // nothing failed
    ReadDisk,        // the disk could not be opened or sector 0 could not be read
    ChooseBackup,    // no backup file was chosen (cancelled)
    WriteBackup,     // the backup file could not be written in full
    OpenBackupFile,  // the file to restore from could not be opened
    ReadBackupFile,  // the file to restore from holds fewer than 512 bytes
    OpenDisk,        // the disk could not be opened for writing
    WriteDisk,       // sector 0 could not be written in full or flushed
    NotAnMbr,        // the file to restore from does not end its first sector in 55 AA
};

struct TableChangeOutcome {
    TableChangeStep failedStep = TableChangeStep::None;
    // The platform's last error at the failed step (a Windows error code).
    std::uint32_t systemError = 0;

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

// Local date and time as yyyy-MM-dd-hh-mm-ss followed by ".mbr".
std::string ProposedBackupName();

// Saves sector 0 of the disk to the chosen file. The file is written under a temporary name
// beside it and moved over it only once complete and flushed, so a failure never costs the user
// an older file of that name.
TableChangeOutcome BackupMbr(const std::string& diskPath, BackupDestination& destination);

// Backs up sector 0 as BackupMbr does, then writes it back with entry 4 describing the row's volume.
// The disk is written only after the backup is saved, and success means the write was flushed.
TableChangeOutcome RestoreVolumeEntry(const std::string& diskPath, const ResultRow& row,
                                      BackupDestination& destination);

// Reads the sector to restore: the first 512 bytes of a backup file, which must carry the boot
// signature 55 AA at 510 (a file of zeros or of anything else would wipe the partition table).
TableChangeOutcome ReadMbrFile(const std::string& backupPath, BYTE* mbr);

// Where the disk's current sector 0 is saved before a file is restored over it: beside that file,
// named after the local time ("2013-05-06-14-03-59-before-restore.mbr"), never over an older file.
std::string SafetyCopyPath(const std::string& restoredFilePath);

// Saves the disk's current sector 0 to safetyCopyPath and, once that copy is complete and on disk,
// writes mbr to sector 0.
TableChangeOutcome WriteMbrAfterSafetyCopy(const std::string& diskPath, const BYTE* mbr,
                                           const std::string& safetyCopyPath);

// ReadMbrFile, then WriteMbrAfterSafetyCopy with the copy at SafetyCopyPath(backupPath).
TableChangeOutcome RestoreMbrFromFile(const std::string& diskPath, const std::string& backupPath);

}  // namespace kb::recovery
