/*
 * Keeps a scan's progress as a line-based text record under a check line, and builds and compares
 * the records of disks. FormatScanRecord writes the first line, the five key lines, then one line
 * per row and per unread stretch, and wraps the text with a check line. ParseScanRecord verifies
 * that check before ParseBody reads the lines back, requiring all five keys and a range that lies
 * inside the disk. RecordOfProgress merges one run's progress into the record the run began from,
 * and ReportOfRecord turns a saved record back into a report. DescribeScannedDisk, SameDisk and
 * ContinuesOnDisk decide whether a saved record belongs to a disk.
 */
#include "recovery/scan_record.h"

#include "records/record_file.h"
#include "platform/disk_namespace.h"
#include "platform/disk_queries.h"
#include "platform/native_file.h"
#include "recovery/disk_enumeration.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace kb::recovery {

namespace {

// Both written and required verbatim by ParseBody; a body whose first line differs in any way is
// refused whole.
constexpr const char* kFirstLine = "kestrin-bitlocker scan record 1";

// Only Metadata is written as "metadata"; every other source, Scan included, is written as
// "header", which ParseBody reads back as Scan.
const char* SourceName(RowSource source)
{
    return source == RowSource::Metadata ? "metadata" : "header";
}

// The fields after a line's key, all read and nothing left over.
template <typename... Fields>
bool ReadFields(const std::string& text, Fields&... fields)
{
    // The fold reads each field in turn with >>, so ReadFields("10 20", start, end) sets start to
    // 10 and end to 20.
    std::istringstream line(text);
    (line >> ... >> fields);
    std::string rest;
    // Fails when any extraction failed or when a further token remains: "10" and "10 20 x" are
    // both refused for two fields, while trailing spaces pass.
    return !line.fail() && !(line >> rest);
}

ResultRow RowOfFind(const ScanFind& find)
{
    // metadataPosition is kept only for a metadata find and is 0 for a header find, matching what
    // FormatScanRecord writes.
    return {find.startSector, find.type, find.sizeBytes, find.fromMetadata ? RowSource::Metadata : RowSource::Scan,
            find.fromMetadata ? find.metadataPosition : 0};
}

bool ParseBody(const std::string& body, ScanRecord* record)
{
    // Each line after the first must be "key value", split at its first space; a line without a
    // space or with an unknown key refuses the whole body, and a repeated key overwrites its
    // earlier value.
    std::istringstream lines(body);
    std::string line;
    if (!std::getline(lines, line) || line != kFirstLine)
        return false;
    // The five keys every record must have; row and unread lines may be absent.
    bool hasDisk = false, hasIdentity = false, hasSectors = false, hasRange = false, hasPosition = false;
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
            return false;
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        bool ok = true;
        if (key == "disk") {
            record->disk = value;
            // An empty disk name counts as a failure, so "disk " alone refuses the record.
            ok = hasDisk = !value.empty();
        } else if (key == "disk_identity") {
            ok = hasIdentity = kb::records::ParseIdentityFields(value, &record->identity);
        } else if (key == "disk_sectors") {
            ok = hasSectors = ReadFields(value, record->diskSectors);
        } else if (key == "range") {
            ok = hasRange = ReadFields(value, record->start, record->end);
        } else if (key == "position") {
            ok = hasPosition = ReadFields(value, record->position);
        } else if (key == "row") {
            ResultRow row;
            unsigned type = 0;
            std::string source;
            // The type must fit one byte and the source must be one of the two written words; a
            // row that fails is pushed but ends the parse.
            ok = ReadFields(value, row.startSector, type, row.sizeBytes, source, row.metadataPosition) && type <= 0xFF &&
                 (source == "header" || source == "metadata");
            row.type = static_cast<BYTE>(type);
            row.source = source == "metadata" ? RowSource::Metadata : RowSource::Scan;
            record->rows.push_back(row);
        } else if (key == "unread") {
            SectorRange range;
            // A zero-length stretch is refused.
            ok = ReadFields(value, range.first, range.count) && range.count > 0;
            record->unread.push_back(range);
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
    if (!(hasDisk && hasIdentity && hasSectors && hasRange && hasPosition))
        return false;
    // With disk_sectors 2000 and range 0 1000, position 1000 (a finished scan) passes, position
    // 1001 is refused, and so is a range whose start equals its end.
    return record->start < record->end && record->end <= record->diskSectors && record->position >= record->start &&
           record->position <= record->end;
}

}  // namespace

bool DescribeScannedDisk(const std::string& disk, ScanRecord* record)
{
    // The identity is filled only when the name resolves to a path, so the result depends only on
    // measuring the disk's size.
    record->disk = disk;
    std::string resolved;
    if (platform::ResolveDevicePath(disk.c_str(), &resolved))
        platform::IdentifyFile(resolved.c_str(), &record->identity);
    return MeasureDiskSectors(disk, &record->diskSectors);
}

bool SameDisk(const ScanRecord& a, const ScanRecord& b)
{
    // Equal sizes are required first; SameFileOrName then accepts a match of file or device, or a
    // match of name.
    return a.diskSectors == b.diskSectors && kb::records::SameFileOrName(a.identity, a.disk, b.identity, b.disk);
}

std::string FormatScanRecord(const ScanRecord& record)
{
    std::ostringstream text;
    text << kFirstLine << '\n';
    // A name holding CR or LF would split its line, so it is left out; the record then lacks its
    // disk key and ParseBody refuses it.
    if (record.disk.find_first_of("\r\n") == std::string::npos)
        text << "disk " << record.disk << '\n';
    text << "disk_identity " << kb::records::IdentityFields(record.identity) << '\n'
         << "disk_sectors " << record.diskSectors << '\n'
         << "range " << record.start << ' ' << record.end << '\n'
         << "position " << record.position << '\n';
    for (const ResultRow& row : record.rows)
        text << "row " << row.startSector << ' ' << static_cast<unsigned>(row.type) << ' ' << row.sizeBytes << ' '
             << SourceName(row.source) << ' ' << row.metadataPosition << '\n';
    for (const SectorRange& range : record.unread)
        text << "unread " << range.first << ' ' << range.count << '\n';
    return kb::records::WithCheckLine(text.str());
}

std::optional<ScanRecord> ParseScanRecord(const std::string& text)
{
    // CheckedBody yields nothing when the check line does not match, so a damaged file is never
    // parsed.
    const std::optional<std::string> body = kb::records::CheckedBody(text);
    ScanRecord record;
    if (!body || !ParseBody(*body, &record))
        return std::nullopt;
    return record;
}

bool SaveScanRecord(const std::string& path, const ScanRecord& record)
{
    return kb::records::SaveRecordText(path, FormatScanRecord(record));
}

std::optional<ScanRecord> LoadScanRecord(const std::string& path)
{
    const std::optional<std::string> text = kb::records::LoadRecordText(path);
    return text ? ParseScanRecord(*text) : std::nullopt;
}

ScanRecord RecordOfProgress(const ScanRecord& begun, ScanOutcome outcome, DWORDLONG processedBytes,
                            DWORDLONG totalBytes, const std::vector<salvage::ByteRange>& unread,
                            const std::vector<ScanFind>& finds)
{
    // The report starts at begun.position, so its stop sector is where this run reached, clamped
    // to totalBytes.
    const ScanReport report = MakeScanReport(outcome, begun.position, processedBytes, totalBytes, unread);
    ScanRecord now = begun;
    now.position = report.stopSector;
    // Earlier runs' stretches stay first; this run's stretches follow in scanner order.
    now.unread.insert(now.unread.end(), report.unreadRanges.begin(), report.unreadRanges.end());
    for (const ScanFind& find : finds) {
        // Found again in the stretch a continued scan examines twice.
        const bool known = std::any_of(begun.rows.begin(), begun.rows.end(),
                                       [&find](const ResultRow& row) { return row.startSector == find.startSector; });
        if (!known)
            now.rows.push_back(RowOfFind(find));
    }
    return now;
}

ScanReport ReportOfRecord(ScanOutcome outcome, const ScanRecord& record)
{
    ScanReport report;
    report.outcome = outcome;
    // unreadSectors is not stored in the record, so it is summed here from the stretches.
    report.stopSector = record.position;
    report.unreadRanges = record.unread;
    for (const SectorRange& range : record.unread)
        report.unreadSectors += range.count;
    return report;
}

std::string ScanRecordFileName(const platform::FileIdentity& identity, const std::string& serialNumber)
{
    std::string fields = records::IdentityFields(identity);
    // Spaces become '-', so the identity part of the name holds no spaces.
    std::replace(fields.begin(), fields.end(), ' ', '-');
    std::string serial = serialNumber;
    for (char& c : serial)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    // "scan-<fields>-<serial>.record", or "scan-<fields>.record" when the serial is empty.
    return "scan-" + fields + (serial.empty() ? "" : "-" + serial) + ".record";
}

std::string DiskSerialNumber(const std::string& disk)
{
    const platform::NativeHandle handle =
        platform::OpenFile(disk.c_str(), platform::Access::QueryOnly, platform::Disposition::OpenExisting);
    if (handle == platform::kInvalidHandle)
        return std::string();
    platform::DiskDescriptor descriptor;
    const bool described = platform::QueryDiskDescriptor(handle, &descriptor);
    // The handle is closed whether or not the query succeeded.
    platform::CloseFile(handle);
    return described ? descriptor.serialNumber : std::string();
}

bool ContinuesOnDisk(const ScanRecord& saved, const ScanRecord& disk)
{
    const platform::FileIdentity &a = saved.identity, &b = disk.identity;
    // A record of kind Other never continues; device, inode and special device must all match, as
    // must the size, and a finished record (position equal to end) is refused. Names are not
    // compared.
    return a.kind != platform::FileKind::Other && a.kind == b.kind && a.device == b.device && a.inode == b.inode &&
           a.specialDevice == b.specialDevice && saved.diskSectors == disk.diskSectors && saved.position < saved.end;
}

}  // namespace kb::recovery
