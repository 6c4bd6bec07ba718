#include "cli/background_run.h"
#include "cli/command_parser.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "cli/type_code_text.h"
#include "cli/volume_identity.h"
#include "platform/interrupt_watch.h"
#include "platform/last_error.h"
#include "platform/terminal.h"
#include "recovery/disk_enumeration.h"
#include "recovery/result_row.h"
#include "recovery/scan_report.h"
#include "scan/cbitlockerpartitionscanner.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace kb::cli {

using kb::recovery::ResultRow;

namespace {

// Volumes the scan thread reports, handed to the main thread for printing.
class FoundVolumes
{
public:
    void Add(const ResultRow& row)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back(row);
    }
    std::vector<ResultRow> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<ResultRow> rows;
        rows.swap(m_pending);
        return rows;
    }

private:
    std::mutex m_mutex;
    std::vector<ResultRow> m_pending;
};

std::string FoundByText(const ResultRow& row)
{
    return row.source == kb::recovery::RowSource::Metadata ? "metadata" : "header";
}

// A volume found from its metadata: where that metadata is, for decrypt's --metadata-offset.
std::string MetadataPlaceText(const ResultRow& row)
{
    return row.source == kb::recovery::RowSource::Metadata
               ? " (decrypt with --metadata-offset " + std::to_string(row.metadataPosition) + ")"
               : std::string();
}

// The ranges the scan could not read, as start sector and sector count; printed last.
void PrintUnreadRanges(const kb::recovery::ScanReport& report, bool json)
{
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
                                         "Ctrl-C stops the scan; what was found is still printed."));
    command.AddPositional(QStringLiteral("DISK"), QStringLiteral("\\\\.\\PHYSICALDRIVE<n>, a block device or an image file."));
    command.AddOption({QStringLiteral("start"), QStringLiteral("First sector to examine (default 0)."), QStringLiteral("SECTOR")});
    command.AddOption({QStringLiteral("end"), QStringLiteral("Sector to stop before (default: the disk's end)."),
                       QStringLiteral("SECTOR")});
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    const std::string disk = command.Positionals().at(0).toLocal8Bit().toStdString();
    const CommonOptions common = command.Common();
    const QCommandLineParser& parser = command.Parser();

    DWORDLONG diskSectors = 0;
    if (!kb::recovery::MeasureDiskSectors(disk, &diskSectors))
        return Failure("cannot open " + disk + ": " + SystemErrorText(kb::platform::LastErrorNumber()));
    std::uint64_t start = 0, end = diskSectors;
    if (parser.isSet(QStringLiteral("start")) && !ParseUnsigned(parser.value(QStringLiteral("start")), &start))
        return UsageError("scan: --start needs a sector number, not '" + parser.value(QStringLiteral("start")).toStdString() + "'");
    if (parser.isSet(QStringLiteral("end")) && !ParseUnsigned(parser.value(QStringLiteral("end")), &end))
        return UsageError("scan: --end needs a sector number, not '" + parser.value(QStringLiteral("end")).toStdString() + "'");
    if (start >= end || end > diskSectors)
        return UsageError("scan: the range " + std::to_string(start) + " to " + std::to_string(end) + " is not within " +
                          disk + " (" + std::to_string(diskSectors) + " sectors), or is empty");

    CBitLockerPartitionScanner scanner;
    if (!scanner.Open(disk.c_str(), true))
        return Failure("cannot open " + disk + ": " + SystemErrorText(kb::platform::LastErrorNumber()));
    FoundVolumes found;
    // Direct connection: the scan thread hands each volume over as it is found.
    QObject::connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition,
                     [&found](DWORDLONG startSector, BYTE type, DWORDLONG size) { found.Add({startSector, type, size}); });
    QObject::connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindVolumeFromMetadata,
                     [&found](DWORDLONG startSector, BYTE type, DWORDLONG size, DWORDLONG metadataPosition) {
                         found.Add({startSector, type, size, kb::recovery::RowSource::Metadata, metadataPosition});
                     });

    if (!common.json)
        PrintLine("START_SECTOR   TYPE  SIZE_BYTES           SIZE        FOUND_BY DESCRIPTION");
    ProgressBar progress(!common.quiet && kb::platform::IsTerminal(kb::platform::StandardStream::Error), "scan");
    RunInBackground(
        Interrupts(),
        [&] { scanner.ScanRange(start, end - start); },
        [&] { scanner.Stop(); },
        [&] {
            const std::vector<ResultRow> rows = found.Take();
            if (!rows.empty())
                progress.Clear();
            for (const ResultRow& row : rows)
                PrintVolume(disk, row, common.json);
            progress.Update(std::min(scanner.ProcessedBytes(), scanner.TotalBytes()), scanner.TotalBytes());
        });
    progress.Clear();
    const kb::recovery::ScanReport report = kb::recovery::MakeScanReport(
        scanner.LastOutcome(), start, scanner.ProcessedBytes(), scanner.TotalBytes(), scanner.UnreadRanges());
    PrintUnreadRanges(report, common.json);
    if (report.outcome == ScanOutcome::Completed)
        return report.unreadRanges.empty() ? kExitOk : kExitUnreadable;
    return Failure(kb::recovery::FillText(kb::recovery::ScanOutcomeTextFor(report.outcome)->text.english,
                                          {disk, std::to_string(report.stopSector), SystemErrorText(scanner.ReadErrorNumber())}));
}

}  // namespace kb::cli
