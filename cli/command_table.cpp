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

#include <cstring>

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
    if (outcome.Succeeded()) {
        // The write is done; the system may not see it yet, and the user is told what to do.
        const std::string reread = RereadText(
            outcome, Language::English, {disk, file, outcome.rereadErrorNumber != 0 ? std::strerror(outcome.rereadErrorNumber) : ""});
        if (!reread.empty())
            PrintError(reread);
        return kExitOk;
    }
    return Failure(TableChangeText(outcome, Language::English, {disk, file, SystemErrorText(outcome.errorNumber)}));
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

// What a table command prints once it has succeeded: with --json one object, else its line of
// text unless --quiet.
void PrintDone(const CommonOptions& common, const std::string& text, const JsonLine& json)
{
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
    if (!command.Parse(arguments, exitCode))
        return false;
    *disk = command.Positionals().at(0).toLocal8Bit().toStdString();
    *file = command.Positionals().at(1).toLocal8Bit().toStdString();
    return true;
}

}  // namespace

int RunBackupMbr(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("backup-mbr"),
                          QStringLiteral("Save the partition table of a disk to a new file: sector 0 (the MBR), or on a "
                                         "GPT disk both GPT areas (see the README for the file's form)."));
    std::string disk, file;
    int exitCode = kExitOk;
    if (!ParseDiskAndFile(command,
                          QStringLiteral("The backup file to create (512 bytes; on a GPT disk 34,304: the first 34 "
                                         "sectors, then the last 33)."),
                          arguments, &disk, &file, &exitCode))
        return exitCode;
    if (!BackupNameIsFree(file))
        return kExitUsage;
    NamedBackup backup(file);
    const TableChangeOutcome outcome = BackupMbr(disk, backup);
    const int status = Report(outcome, disk, file);
    if (status == kExitOk)
        PrintDone(command.Common(),
                  (outcome.gpt ? "saved both GPT areas of " + disk + " (sectors 0-33 and the last 33) to "
                               : "saved sector 0 of " + disk + " to ") +
                      file,
                  JsonLine().Add("disk", disk).Add("backup", file).Add("scheme", std::string(outcome.gpt ? "gpt" : "mbr")));
    return status;
}

int RunRestoreMbr(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("restore-mbr"),
                          QStringLiteral("Write a backup made by backup-mbr or restore back to the disk: sector 0, or "
                                         "for a GPT backup both GPT areas. The tables it replaces are saved beside "
                                         "FILE first."));
    command.AddYesOption();
    command.AddForceOption(
        QStringLiteral("Write a plain MBR backup over a GPT disk, or one whose partitions run past the disk's end."));
    std::string disk, file;
    int exitCode = kExitOk;
    if (!ParseDiskAndFile(command, QStringLiteral("The backup file (a GPT backup, or the first 512 bytes of any other)."),
                          arguments, &disk, &file, &exitCode))
        return exitCode;
    TableFile table;
    TableChangeOutcome outcome = ReadTableFile(file, &table);
    if (!outcome.Succeeded())
        return Report(outcome, disk, file);
    const TableSnapshot now = ReadTableSnapshot(disk);
    // Refused before anything is asked: a backup that does not fit this disk is likely another disk's.
    const TableChangeOutcome fits = CheckTableFileFitsDisk(table, now);
    if (!fits.Succeeded() && !command.Common().force)
        return Report(fits, disk, file);
    const std::string safetyCopy = SafetyCopyPath(file, table.gpt);
    const std::string what = table.gpt ? "both GPT areas of " + disk + " (sectors 0-33 and the last 33) with the GPT in "
                                       : "sector 0 of " + disk + " with ";
    if (!ConfirmDiskWrite("Overwrite " + what + file + "? The tables there now are saved to " + safetyCopy + " first.",
                          command.Common().yes))
        return kExitUsage;
    outcome = WriteTableFileAfterSafetyCopy(disk, table, safetyCopy, now);
    const int status = Report(outcome, disk, file);
    if (status == kExitOk)
        PrintDone(command.Common(),
                  (table.gpt ? "wrote the GPT of " + file + " (both GPT areas) to " + disk
                             : "wrote " + file + " to sector 0 of " + disk) +
                      "; the tables replaced are saved in " + safetyCopy,
                  JsonLine()
                      .Add("disk", disk)
                      .Add("restored_from", file)
                      .Add("scheme", std::string(table.gpt ? "gpt" : "mbr"))
                      .Add("saved_before", safetyCopy));
    return status;
}

int RunRestore(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("restore"),
                          QStringLiteral("Write the BitLocker volume at a sector into the disk's partition table (MBR entry 4 "
                                         "when free, else the first free entry; or a free GPT entry), after saving "
                                         "the table to a new backup file."));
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
    const VolumeRestorePlan plan = PlanVolumeRestore(disk, row, ReadTableSnapshot(disk));
    if (!plan.refusal.Succeeded())
        return Report(plan.refusal, disk, file);
    const TableChangeNames names{disk, file, std::string()};
    const std::string question = RestorePlanText(plan, row.startSector, Language::English, names) +
                                 RestoreWarningsText(plan, Language::English);
    if (!ConfirmDiskWrite(question, command.Common().yes))
        return kExitUsage;
    NamedBackup backup(file);
    const int status = Report(CarryOutVolumeRestore(disk, plan, backup), disk, file);
    if (status == kExitOk) {
        const std::uint64_t entryNumber = (plan.gpt ? plan.gptSlot : static_cast<std::uint64_t>(plan.mbrEntry)) + 1;
        const std::string entry = std::to_string(entryNumber);
        JsonLine json;
        json.Add("disk", disk)
            .Add("backup", file)
            .Add("start_sector", start)
            .Add("scheme", std::string(plan.gpt ? "gpt" : "mbr"))
            .Add("entry", entryNumber);
        if (!plan.gpt)
            json.Add("type", TypeCodeText(plan.partitionType));
        PrintDone(command.Common(),
                  "saved the partition table of " + disk + " to " + file + " and wrote the volume at sector " +
                      std::to_string(start) +
                      (plan.gpt ? " into GPT entry " + entry
                                : " into MBR entry " + entry + " (type " + TypeCodeText(plan.partitionType) + ")"),
                  json);
    }
    return status;
}

}  // namespace kb::cli
