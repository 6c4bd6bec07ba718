/*
 * Carries out the three commands that change a disk's partition table: backup-mbr saves sector 0
 * to a new file, restore-mbr writes such a file back to sector 0, and restore puts a BitLocker
 * volume found at a given sector into the MBR's entry 4 or a GPT slot, after saving the table.
 * Each command parses its arguments with CommandParser and refuses a backup file that already
 * exists. restore-mbr and restore then ask ConfirmDiskWrite before writing. Each hands the work to
 * the recovery layer, turns its outcome into an exit status with Report, and on success prints one
 * line through PrintDone. restore first rescans the one sector to learn the volume's type and
 * size, and plans before it asks, so the question can name the slot and any overlap.
 */
#include "cli/command_parser.h"
#include "cli/commands.h"
#include "cli/confirmation.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/type_code_text.h"
#include "platform/file_identity.h"
#include "recovery/partition_table_change.h"
#include "recovery/table_change_text.h"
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
    // The argument is ignored: whatever name the recovery layer proposes, the backup goes to the
    // path given at construction, which the callers have already passed through BackupNameIsFree.
    std::string Choose(const std::string&) override { return m_path; }

private:
    std::string m_path;
};

// An existing file is never replaced by a backup: it may be the only copy of a good table.
bool BackupNameIsFree(const std::string& path)
{
    kb::platform::FileIdentity identity;
    // A path that IdentifyFile cannot identify is taken as free; one it can identify is refused
    // with an error line, and the caller then exits with kExitUsage.
    if (!kb::platform::IdentifyFile(path.c_str(), &identity))
        return true;
    PrintError("the backup file " + path + " exists already; name a new file");
    return false;
}

int Report(const TableChangeOutcome& outcome, const std::string& disk, const std::string& file)
{
    // On failure Failure prints the outcome's English text, filled in with the disk, the file and
    // the system's words for the outcome's error number, and its return value becomes the exit
    // status, so callers print nothing more.
    if (outcome.Succeeded())
        return kExitOk;
    return Failure(TableChangeText(outcome, Language::English, {disk, file, SystemErrorText(outcome.errorNumber)}));
}

// The volume at startSector as the scan would report it: its type code and size.
bool FindVolumeAt(const std::string& disk, DWORDLONG startSector, ResultRow* row)
{
    CBitLockerPartitionScanner scanner;
    if (!scanner.Open(disk.c_str(), true))
        return false;
    bool found = false;
    // The lambda captures row and found by reference and keeps only a hit at exactly startSector,
    // so a header reported at another sector is ignored; found is read as soon as ScanRange
    // returns.
    QObject::connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition,
                     [&](DWORDLONG sector, BYTE type, DWORDLONG size) {
                         if (sector == startSector) {
                             *row = {sector, type, size};
                             found = true;
                         }
                     });
    // A range of one sector starting at startSector: only the header at that sector is looked for,
    // not a search of the disk.
    scanner.ScanRange(startSector, 1);
    return found;
}

// What a table command prints once it has succeeded: with --json one object, else its line of
// text unless --quiet.
void PrintDone(const CommonOptions& common, const std::string& text, const JsonLine& json)
{
    // --json takes precedence over --quiet: with both, the JSON object is still printed.
    if (common.json)
        PrintLine(json.Text());
    else if (!common.quiet)
        PrintLine(text);
}

// The two arguments of backup-mbr and restore-mbr; false when the command ends with *exitCode.
bool ParseDiskAndFile(CommandParser& command, const QString& fileDescription, const QStringList& arguments,
                      std::string* disk, std::string* file, int* exitCode)
{
    command.AddPositional(QStringLiteral("DISK"), kDiskDescription);
    command.AddPositional(QStringLiteral("FILE"), fileDescription);
    // When Parse returns false it has set *exitCode itself, for a usage error or a help request,
    // and the command ends with that status.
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
    // This is checked before the disk is touched, so an existing file is never replaced and
    // backup-mbr reads nothing when the name is taken.
    if (!BackupNameIsFree(file))
        return kExitUsage;
    NamedBackup backup(file);
    const int status = Report(BackupMbr(disk, backup), disk, file);
    // Nothing is printed here on failure, because Report has already written the error line.
    if (status == kExitOk)
        PrintDone(command.Common(), "saved sector 0 of " + disk + " to " + file,
                  JsonLine().Add("disk", disk).Add("backup", file));
    return status;
}

int RunRestoreMbr(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("restore-mbr"),
                          QStringLiteral("Write a backup made by backup-mbr or restore back to sector 0 of a disk."));
    // --yes lets the write go ahead without the question, which a script needs when it has no
    // terminal.
    command.AddYesOption();
    std::string disk, file;
    int exitCode = kExitOk;
    if (!ParseDiskAndFile(command, QStringLiteral("The backup file; its first 512 bytes are written."), arguments, &disk,
                          &file, &exitCode))
        return exitCode;
    // A refusal, whether the answer was not yes or there was no terminal, ends with kExitUsage
    // before anything is written.
    if (!ConfirmDiskWrite("Overwrite sector 0 of " + disk + " with " + file + "?", command.Common().yes))
        return kExitUsage;
    const int status = Report(RestoreMbrFromFile(disk, file), disk, file);
    if (status == kExitOk)
        PrintDone(command.Common(), "wrote " + file + " to sector 0 of " + disk,
                  JsonLine().Add("disk", disk).Add("restored_from", file));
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
    // --start-sector is required and must parse as an unsigned number; --size is optional, and
    // size keeps 0 unless it is given.
    if (!parser.isSet(QStringLiteral("start-sector")) || !ParseUnsigned(parser.value(QStringLiteral("start-sector")), &start))
        return UsageError("restore: --start-sector S is needed, S a sector number");
    if (parser.isSet(QStringLiteral("size")) && !ParseUnsigned(parser.value(QStringLiteral("size")), &size))
        return UsageError("restore: --size needs a byte count");
    // Unlike backup-mbr, the backup file is an option here, and it is required and must not be
    // empty.
    if (!parser.isSet(QStringLiteral("backup")) || parser.value(QStringLiteral("backup")).isEmpty())
        return UsageError("restore: --backup FILE is needed");
    const std::string file = parser.value(QStringLiteral("backup")).toLocal8Bit().toStdString();

    ResultRow row;
    // A volume header must be found at exactly that sector. The row it yields supplies the type
    // code and the size for both the plan and the question.
    if (!FindVolumeAt(disk, start, &row))
        return Failure("no BitLocker volume header at sector " + std::to_string(start) + " of " + disk);
    // An explicit --size replaces the size the scan read from the header.
    if (parser.isSet(QStringLiteral("size")))
        row.sizeBytes = size;
    if (!BackupNameIsFree(file))
        return kExitUsage;
    // From a snapshot of the current table, the plan decides between GPT and MBR, picks the slot
    // and notes whatever is in the way. A refusal ends the command before the user is asked.
    const VolumeRestorePlan plan = PlanVolumeRestore(disk, row, ReadTableSnapshot(disk));
    if (!plan.refusal.Succeeded())
        return Report(plan.refusal, disk, file);
    // Slots and entries are zero-based and shown plus one, so gptSlot 0 reads "GPT slot 1". For
    // MBR the question states the sector count that RestoredSectorCount derives from the byte
    // size.
    std::string question =
        plan.gpt ? "Save both GPT areas of " + disk + " to " + file + ", then add the volume (type " + TypeCodeText(row.type) +
                       ", first sector " + std::to_string(row.startSector) + ") to GPT slot " +
                       std::to_string(plan.gptSlot + 1) + "?"
                 : "Save sector 0 of " + disk + " to " + file + ", then write entry 4 of its MBR: type " +
                       TypeCodeText(row.type) + ", first sector " + std::to_string(row.startSector) + ", " +
                       std::to_string(kb::mbr::RestoredSectorCount(row.sizeBytes)) + " sectors?";
    if (plan.entry4InUse)
        question += " Entry 4 holds a partition now; it is replaced (the backup keeps it).";
    // A negative overlappedEntry means the volume overlaps no entry.
    if (plan.overlappedEntry >= 0)
        question += " The volume overlaps MBR entry " + std::to_string(plan.overlappedEntry + 1) + ".";
    if (!ConfirmDiskWrite(question, command.Common().yes))
        return kExitUsage;
    NamedBackup backup(file);
    // The plan that was shown in the question is the one carried out, so the write matches what
    // was confirmed.
    const int status = Report(CarryOutVolumeRestore(disk, plan, backup), disk, file);
    // The JSON names the scheme as "gpt" or "mbr", so a script need not parse the text line.
    if (status == kExitOk)
        PrintDone(command.Common(),
                  "saved the partition table of " + disk + " to " + file + " and wrote the volume at sector " +
                      std::to_string(start) + (plan.gpt ? " into the GPT" : " into entry 4"),
                  JsonLine()
                      .Add("disk", disk)
                      .Add("backup", file)
                      .Add("start_sector", start)
                      .Add("scheme", std::string(plan.gpt ? "gpt" : "mbr")));
    return status;
}

}  // namespace kb::cli
