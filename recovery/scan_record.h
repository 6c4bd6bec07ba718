#pragma once
#include "platform/file_identity.h"
#include "recovery/result_row.h"
#include "recovery/scan_report.h"
#include "scan/scan_find.h"

#include <optional>
#include <string>
#include <vector>

namespace kb::recovery {

// How far a scan of a sector range got, kept in a file so that a stopped or killed scan can go on
// where it stopped instead of from the start.
struct ScanRecord {
    std::string disk;                   // as the user named it
    platform::FileIdentity identity;    // the disk's file or device
    DWORDLONG diskSectors = 0;
    DWORDLONG start = 0, end = 0;       // the range: [start, end)
    DWORDLONG position = 0;             // the first sector not examined yet
    std::vector<ResultRow> rows;        // the volumes found before position
    std::vector<SectorRange> unread;    // the sectors that could not be read before position
};

// The record of a scan of disk (as the user names it) not yet begun: its identity and size.
// False when the disk cannot be measured.
bool DescribeScannedDisk(const std::string& disk, ScanRecord* record);

// Whether two records are of the same disk: the same size, and the same file or device or the
// same name.
bool SameDisk(const ScanRecord& a, const ScanRecord& b);

// The record as text: a first line naming the format, "key value" lines (disk, disk_identity,
// disk_sectors, range, position), a "row" line per volume found and an "unread" line per stretch,
// and a CRC-32 check line over the rest. Parsing refuses anything else, and a range or position
// outside the disk.
std::string FormatScanRecord(const ScanRecord& record);
std::optional<ScanRecord> ParseScanRecord(const std::string& text);

// Saved in one step (see records/record_file.h); false with errno set.
bool SaveScanRecord(const std::string& path, const ScanRecord& record);
// nullopt when the file cannot be read or does not parse.
std::optional<ScanRecord> LoadScanRecord(const std::string& path);

// How often a running scan's record is saved: what a kill may cost at most.
constexpr int kScanRecordIntervalMs = 2000;

// The record of a scan that went on from begun (its position is where this run began; its rows
// and unread stretches are those of earlier runs) as it stands: the first sector not examined,
// every unread stretch and every volume found, those this run found again once. Read the
// scanner's processed bytes before its finds, so that no volume before the position is missed.
ScanRecord RecordOfProgress(const ScanRecord& begun, ScanOutcome outcome, DWORDLONG processedBytes,
                            DWORDLONG totalBytes, const std::vector<salvage::ByteRange>& unread,
                            const std::vector<ScanFind>& finds);
// The report of a scan as its record gives it: stopped at its position, with every unread stretch.
ScanReport ReportOfRecord(ScanOutcome outcome, const ScanRecord& record);

// The name of the file that keeps the scans of the disk with this identity and serial number
// (empty when it reports none): a device number can later stand for another disk of the same
// size. Characters of the serial number other than letters, digits, '.', '-' and '_' become '_'.
std::string ScanRecordFileName(const platform::FileIdentity& identity, const std::string& serialNumber);
// The serial number a disk (as the user names it) reports; empty for an image file, a device that
// reports none, or one that cannot be opened.
std::string DiskSerialNumber(const std::string& disk);
// Whether saved is a scan that did not finish of exactly this disk (same file or device, same
// size): one to go on from. The disk's name alone is not enough.
bool ContinuesOnDisk(const ScanRecord& saved, const ScanRecord& disk);

}  // namespace kb::recovery
