/*
 * Implements the scan command, which searches a sector range of a disk for BitLocker volumes. It
 * first checks the requested range against the disk's size. With --resume it can continue from a
 * saved record of the same disk and range. It then runs a ScanSession over the sectors from the
 * record's position to the end of the range, while watching for interrupts. During the scan, it
 * prints each newly found volume once, updates a progress bar, and saves the record at intervals.
 * At the end it saves the final record, prints the unreadable ranges, and turns the scan outcome
 * into the exit status. A ScanRecord carries the range, the position and the rows found. The
 * printed counter lets rows from an earlier run be printed first and new rows later, each exactly
 * once.
 */
#include "cli/background_run.h"
#include "cli/command_parser.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "cli/type_code_text.h"
#include "platform/file_identity.h"
#include "cli/volume_identity.h"
#include "platform/interrupt_watch.h"
#include "platform/last_error.h"
#include "platform/terminal.h"
#include "recovery/disk_enumeration.h"
#include "recovery/result_row.h"
#include "recovery/resume_text.h"
#include "recovery/scan_record.h"
#include "recovery/scan_report.h"
#include "scan/scan_session.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace kb::cli {

using kb::recovery::ResultRow;

namespace {

std::string FoundByText(const ResultRow& row)
{
    // Any row not found from metadata is reported as found by the header.
    return row.source == kb::recovery::RowSource::Metadata ? "metadata" : "header";
}

// A volume found from its metadata: where that metadata is, for decrypt's --metadata-offset.
std::string MetadataPlaceText(const ResultRow& row)
{
    // Header-found rows get nothing here, so their table line ends with the description.
    return row.source == kb::recovery::RowSource::Metadata
               ? " (decrypt with --metadata-offset " + std::to_string(row.metadataPosition) + ")"
               : std::string();
}

// The ranges the scan could not read, as start sector and sector count; printed last.
void PrintUnreadRanges(const kb::recovery::ScanReport& report, bool json)
{
    // Nothing at all is printed when every sector was read.
    if (report.unreadRanges.empty())
        return;
    if (!json) {
        PrintLine(kb::recovery::UnreadSummaryText(report, kb::recovery::Language::English, SIZE_MAX));
        return;
    }
    std::string list;
    for (const kb::recovery::SectorRange& range : report.unreadRanges)
        list += (list.empty() ? "[" : ",[") + std::to_string(range.first) + "," + std::to_string(range.count) + "]";
    PrintLine("{\"unreadable\":[" + list + "]}");
}

// What --resume FILE holds for this scan: the record to go on from, or none after saying why one
// that is there will not do. Fills in the range from it when the command gave none.
std::optional<kb::recovery::ScanRecord> PreviousScan(const std::string& file, const kb::recovery::ScanRecord& wanted,
                                                    bool rangeGiven, std::uint64_t* start, std::uint64_t* end)
{
    kb::platform::FileIdentity there;
    if (!kb::platform::IdentifyFile(file.c_str(), &there))
        return std::nullopt;  // a first scan: the record is made as it goes
    // An existing file that cannot be loaded is treated like a record of another disk.
    std::optional<kb::recovery::ScanRecord> previous = kb::recovery::LoadScanRecord(file);
    // The note is printed and the scan starts fresh over the requested range. Later saves then
    // overwrite the file with this scan's record.
    if (!previous || !kb::recovery::SameDisk(*previous, wanted) ||
        (rangeGiven && (previous->start != *start || previous->end != *end))) {
        PrintError(kb::recovery::ResumeNoteText(kb::recovery::ResumeNote::ScanRecordOther)->english);
        return std::nullopt;
    }
    *start = previous->start;
    *end = previous->end;
    return previous;
}

void PrintVolume(const std::string& disk, const ResultRow& row, bool json)
{
    // What the volume's metadata says it is: read once it is found, beside the scan's own reads.
    const std::optional<kb::bitlocker::VolumeInfo> identity =
        VolumeIdentityAt(disk, row.startSector * kSectorSize, row.metadataPosition);
    if (json) {
        JsonLine line;
        line.Add("start_sector", static_cast<std::uint64_t>(row.startSector))
            .Add("type", TypeCodeText(row.type))
            .Add("size_bytes", static_cast<std::uint64_t>(row.sizeBytes))
            .Add("found_by", FoundByText(row));
        if (row.source == kb::recovery::RowSource::Metadata)
            line.Add("metadata_offset", static_cast<std::uint64_t>(row.metadataPosition));
        AddVolumeIdentity(line, identity);
        PrintLine(line.Text());
        return;
    }
    char text[160];
    // The column widths match the header printed by RunScan. A size of 0 is shown as unknown in
    // the size column.
    std::snprintf(text, sizeof text, "%-14llu %-5s %-20llu %-11s %-8s ", static_cast<unsigned long long>(row.startSector),
                  TypeCodeText(row.type).c_str(), static_cast<unsigned long long>(row.sizeBytes),
                  row.sizeBytes == 0 ? "unknown" : SizeText(row.sizeBytes).c_str(), FoundByText(row).c_str());
    PrintLine(text + DescriptionColumn(identity) + MetadataPlaceText(row));
}

}  // namespace

int RunScan(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("scan"),
                          QStringLiteral("Search a sector range of a disk for BitLocker volumes, as the window's scan does. "
                                         "Ctrl-C stops the scan; what was found is still printed. With --resume, "
                                         "a stopped or killed scan goes on where it stopped."));
    command.AddPositional(QStringLiteral("DISK"), QStringLiteral("\\\\.\\PHYSICALDRIVE<n>, a block device or an image file."));
    command.AddOption({QStringLiteral("start"), QStringLiteral("First sector to examine (default 0)."), QStringLiteral("SECTOR")});
    command.AddOption({QStringLiteral("end"), QStringLiteral("Sector to stop before (default: the disk's end)."),
                       QStringLiteral("SECTOR")});
    command.AddOption({QStringLiteral("resume"),
                       QStringLiteral("Keep the scan's position and the volumes found so far in FILE, and go on from "
                                      "what FILE holds for the same disk (and range)."),
                       QStringLiteral("FILE")});
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    const std::string disk = command.Positionals().at(0).toLocal8Bit().toStdString();
    const CommonOptions common = command.Common();
    const QCommandLineParser& parser = command.Parser();

    kb::recovery::ScanRecord record;
    // Also records the disk's description, which SameDisk later compares against a saved record,
    // along with its size in sectors.
    if (!kb::recovery::DescribeScannedDisk(disk, &record))
        return CannotOpen(disk, kb::platform::LastErrorNumber());
    const DWORDLONG diskSectors = record.diskSectors;
    // By default the whole disk is scanned, and end is exclusive.
    std::uint64_t start = 0, end = diskSectors;
    if (parser.isSet(QStringLiteral("start")) && !ParseUnsigned(parser.value(QStringLiteral("start")), &start))
        return UsageError("scan: --start needs a sector number, not '" + parser.value(QStringLiteral("start")).toStdString() + "'");
    if (parser.isSet(QStringLiteral("end")) && !ParseUnsigned(parser.value(QStringLiteral("end")), &end))
        return UsageError("scan: --end needs a sector number, not '" + parser.value(QStringLiteral("end")).toStdString() + "'");
    // Requires start < end <= diskSectors. For example, on a 1000-sector disk, --start 1000 or
    // --end 1001 is refused.
    if (start >= end || end > diskSectors)
        return UsageError("scan: the range " + std::to_string(start) + " to " + std::to_string(end) + " is not within " +
                          disk + " (" + std::to_string(diskSectors) + " sectors), or is empty");
    const std::string recordFile = parser.value(QStringLiteral("resume")).toLocal8Bit().toStdString();
    const bool keepRecord = parser.isSet(QStringLiteral("resume"));
    // --resume given with an empty value is refused rather than treated as no record.
    if (keepRecord && recordFile.empty())
        return UsageError("scan: --resume needs a file name");
    // Tells PreviousScan whether a range was given, so a record of a different range is refused
    // instead of overriding it.
    const std::optional<kb::recovery::ScanRecord> previous =
        keepRecord ? PreviousScan(recordFile, record, parser.isSet(QStringLiteral("start")) || parser.isSet(QStringLiteral("end")),
                                  &start, &end)
                   : std::nullopt;
    record.start = start;
    record.end = end;
    // A resumed scan starts at the saved position and keeps the rows and unread ranges already
    // found. A fresh scan starts at start.
    record.position = previous ? previous->position : start;
    if (previous) {
        record.rows = previous->rows;
        record.unread = previous->unread;
    }

    ScanSession session;
    if (!session.Open(disk))
        return CannotOpen(disk, kb::platform::LastErrorNumber());
    const CBitLockerPartitionScanner& scanner = session.Scanner();

    if (previous && !common.quiet)
        PrintError(kb::recovery::FillText(kb::recovery::ResumeNoteText(kb::recovery::ResumeNote::ScanContinue)->english,
                                          {std::to_string(previous->position), std::to_string(previous->rows.size())}));
    if (!common.json)
        PrintLine("START_SECTOR   TYPE  SIZE_BYTES           SIZE        FOUND_BY DESCRIPTION");
    // Index of the next row to print. Rows before it have already been printed.
    std::size_t printed = 0;
    const auto printNew = [&](const kb::recovery::ScanRecord& now) {
        for (; printed < now.rows.size(); ++printed)
            PrintVolume(disk, now.rows[printed], common.json);
    };
    // Prints the rows carried over from the earlier run before scanning starts.
    printNew(record);
    // The record as the scan stands: the first sector not yet examined, and the rows found before it.
    const auto recordNow = [&](ScanOutcome outcome) {
        const DWORDLONG processed = scanner.ProcessedBytes();
        return kb::recovery::RecordOfProgress(record, outcome, processed, scanner.TotalBytes(), scanner.UnreadRanges(),
                                              session.Finds());
    };
    auto lastSaved = std::chrono::steady_clock::now();
    // The bar is shown only when not quiet and stderr is a terminal.
    ProgressBar progress(!common.quiet && kb::platform::IsTerminal(kb::platform::StandardStream::Error), "scan");
    ScanOutcome outcome = ScanOutcome::Completed;
    const DWORDLONG scanStart = record.position;
    // A resumed record whose position already reached end runs no scan and keeps the Completed
    // outcome.
    if (scanStart < end) {
        WatchUntilDone(
            Interrupts(), [&] { session.Start(scanStart, end - scanStart); },
            [&](std::chrono::milliseconds wait) { return session.WaitFor(wait); }, [&] { session.Stop(); },
            [&] {
                // Each snapshot taken while the scan runs is marked Stopped, since the scan has
                // not finished at that point.
                const kb::recovery::ScanRecord now = recordNow(ScanOutcome::Stopped);
                // The bar is cleared before new rows are printed so their lines do not mix with
                // it.
                if (now.rows.size() > printed)
                    progress.Clear();
                printNew(now);
                // Saves are throttled to one every kScanRecordIntervalMs.
                if (keepRecord && std::chrono::steady_clock::now() - lastSaved >=
                                      std::chrono::milliseconds(kb::recovery::kScanRecordIntervalMs)) {
                    kb::recovery::SaveScanRecord(recordFile, now);
                    lastSaved = std::chrono::steady_clock::now();
                }
                // Processed bytes are capped at the total so the bar never passes full.
                progress.Update(std::min(scanner.ProcessedBytes(), scanner.TotalBytes()), scanner.TotalBytes());
            });
        outcome = scanner.LastOutcome();
    }
    progress.Clear();
    kb::recovery::ScanRecord ended = recordNow(outcome);
    // When no scan ran, the position is set to end so the saved record shows the range as done.
    if (scanStart >= end)
        ended.position = end;
    if (keepRecord && !kb::recovery::SaveScanRecord(recordFile, ended))
        PrintError("scan: the record " + recordFile + " could not be written: " + std::strerror(errno));
    const kb::recovery::ScanReport report = kb::recovery::ReportOfRecord(outcome, ended);
    PrintUnreadRanges(report, common.json);
    // A completed scan exits OK, or with the unreadable status if any range could not be read. Any
    // other outcome fails with the sector it stopped at and the read error.
    if (report.outcome == ScanOutcome::Completed)
        return report.unreadRanges.empty() ? kExitOk : kExitUnreadable;
    return Failure(kb::recovery::FillText(kb::recovery::ScanOutcomeTextFor(report.outcome)->text.english,
                                          {disk, std::to_string(report.stopSector), SystemErrorText(scanner.ReadErrorNumber())}));
}

}  // namespace kb::cli
