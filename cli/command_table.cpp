#include "cli/command_parser.h"
#include "cli/commands.h"
#include "cli/confirmation.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/type_code_text.h"
#include "platform/file_identity.h"
#include "recovery/partition_table_change.h"
#include "recovery/restored_entry.h"
#include "scan/cbitlockerpartitionscanner.h"

namespace kb::cli {

using namespace kb::recovery;

namespace {

const QString kDiskDescription = QStringLiteral("\\\\.\\PHYSICALDRIVE<n>, a block device or an image file.");

// The backup goes to the file named on the command line.
class NamedBackup : public BackupDestination
{
public:
    explicit NamedBackup(std::string path) : m_path(std::move(path)) {}
    std::string Choose(const std::string&) override { return m_path; }

private:
    std::string m_path;
};

// An existing file is never replaced by a backup: it may be the only copy of a good table.
bool BackupNameIsFree(const std::string& path)
{
    kb::platform::FileIdentity identity;
    if (!kb::platform::IdentifyFile(path.c_str(), &identity))
        return true;
    PrintError("the backup file " + path + " exists already; name a new file");
    return false;
}

int Report(const TableChangeOutcome& outcome, const std::string& disk, const std::string& file)
{
    const std::string error = SystemErrorText(outcome.systemError);
    switch (outcome.failedStep) {
    case TableChangeStep::None:
        return kExitOk;
    case TableChangeStep::ReadDisk:
        return Failure("cannot read sector 0 of " + disk + ": " + error);
    case TableChangeStep::ChooseBackup:
        return Failure("no backup file named");
    case TableChangeStep::WriteBackup:
        return Failure("cannot write the backup file " + file + ": " + error + "; the disk was not written");
    case TableChangeStep::OpenBackupFile:
        return Failure("cannot open " + file + ": " + error);
    case TableChangeStep::ReadBackupFile:
        return Failure(file + " holds fewer than 512 bytes; the disk was not written");
    case TableChangeStep::NotAnMbr:
        return Failure(file + " does not end its first sector in 55 AA, so it is no partition table; the disk was not written");
    case TableChangeStep::OpenDisk:
        return Failure("cannot open " + disk + " for writing: " + error);
    case TableChangeStep::WriteDisk:
        return Failure("writing sector 0 of " + disk + " failed: " + error);
    }
    return kExitFailed;
}

// The volume at startSector as the scan would report it: its type code and size.
bool FindVolumeAt(const std::string& disk, DWORDLONG startSector, ResultRow* row)
{
    CBitLockerPartitionScanner scanner;
    if (!scanner.Open(disk.c_str(), true))
        return false;
    bool found = false;
    QObject::connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition,
                     [&](DWORDLONG sector, BYTE type, DWORDLONG size) {
                         if (sector == startSector) {
                             *row = {sector, type, size};
                             found = true;
                         }
                     });
    scanner.ScanRange(startSector, 1);
    return found;
}

// The two arguments of backup-mbr and restore-mbr; false when the command ends with *exitCode.
bool ParseDiskAndFile(CommandParser& command, const QString& fileDescription, const QStringList& arguments,
                      std::string* disk, std::string* file, int* exitCode)
{
    command.AddPositional(QStringLiteral("DISK"), kDiskDescription);
    command.AddPositional(QStringLiteral("FILE"), fileDescription);
    if (!command.Parse(arguments, exitCode))
        return false;
    *disk = command.Positionals().at(0).toLocal8Bit().toStdString();
    *file = command.Positionals().at(1).toLocal8Bit().toStdString();
    return true;
}

}  // namespace

int RunBackupMbr(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("backup-mbr"), QStringLiteral("Save sector 0 (the MBR) of a disk to a new file."));
    std::string disk, file;
    int exitCode = kExitOk;
    if (!ParseDiskAndFile(command, QStringLiteral("The backup file to create (512 bytes)."), arguments, &disk, &file, &exitCode))
        return exitCode;
    if (!BackupNameIsFree(file))
        return kExitUsage;
    NamedBackup backup(file);
    const int status = Report(BackupMbr(disk, backup), disk, file);
    if (status == kExitOk)
        PrintLine("saved sector 0 of " + disk + " to " + file);
    return status;
}

int RunRestoreMbr(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("restore-mbr"),
                          QStringLiteral("Write a backup made by backup-mbr or restore back to sector 0 of a disk."));
    command.AddYesOption();
    std::string disk, file;
    int exitCode = kExitOk;
    if (!ParseDiskAndFile(command, QStringLiteral("The backup file; its first 512 bytes are written."), arguments, &disk,
                          &file, &exitCode))
        return exitCode;
    if (!ConfirmDiskWrite("Overwrite sector 0 of " + disk + " with " + file + "?", command.Common().yes))
        return kExitUsage;
    const int status = Report(RestoreMbrFromFile(disk, file), disk, file);
    if (status == kExitOk)
        PrintLine("wrote " + file + " to sector 0 of " + disk);
    return status;
}

int RunRestore(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("restore"),
                          QStringLiteral("Write the BitLocker volume at a sector into entry 4 of the disk's MBR, "
                                         "after saving sector 0 to a new backup file."));
    command.AddPositional(QStringLiteral("DISK"), kDiskDescription);
    command.AddOption({QStringLiteral("start-sector"), QStringLiteral("The volume's first sector."), QStringLiteral("S")});
    command.AddOption({QStringLiteral("size"), QStringLiteral("The volume's size (default: as its header says)."),
                       QStringLiteral("BYTES")});
    command.AddOption({QStringLiteral("backup"), QStringLiteral("The backup file to create first."), QStringLiteral("FILE")});
    command.AddYesOption();
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    const QCommandLineParser& parser = command.Parser();
    const std::string disk = command.Positionals().at(0).toLocal8Bit().toStdString();
    std::uint64_t start = 0, size = 0;
    if (!parser.isSet(QStringLiteral("start-sector")) || !ParseUnsigned(parser.value(QStringLiteral("start-sector")), &start))
        return UsageError("restore: --start-sector S is needed, S a sector number");
    if (parser.isSet(QStringLiteral("size")) && !ParseUnsigned(parser.value(QStringLiteral("size")), &size))
        return UsageError("restore: --size needs a byte count");
    if (!parser.isSet(QStringLiteral("backup")) || parser.value(QStringLiteral("backup")).isEmpty())
        return UsageError("restore: --backup FILE is needed");
    const std::string file = parser.value(QStringLiteral("backup")).toLocal8Bit().toStdString();

    ResultRow row;
    if (!FindVolumeAt(disk, start, &row))
        return Failure("no BitLocker volume header at sector " + std::to_string(start) + " of " + disk);
    if (parser.isSet(QStringLiteral("size")))
        row.sizeBytes = size;
    if (!BackupNameIsFree(file))
        return kExitUsage;
    const std::string question = "Save sector 0 of " + disk + " to " + file + ", then write entry 4 of its MBR: type " +
                                 TypeCodeText(row.type) + ", first sector " + std::to_string(static_cast<std::uint32_t>(row.startSector)) +
                                 ", " + std::to_string(RestoredEntrySectorCount(row.sizeBytes)) + " sectors?";
    if (!ConfirmDiskWrite(question, command.Common().yes))
        return kExitUsage;
    NamedBackup backup(file);
    const int status = Report(RestoreVolumeEntry(disk, row, backup), disk, file);
    if (status == kExitOk)
        PrintLine("saved sector 0 of " + disk + " to " + file + " and wrote the volume at sector " + std::to_string(start) +
                  " into entry 4");
    return status;
}

}  // namespace kb::cli
