#pragma once
#include "platform/file_identity.h"
#include "recovery/result_row.h"
#include "recovery/scan_report.h"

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

// Saved in one step (see bitlocker/record_file.h); false with errno set.
bool SaveScanRecord(const std::string& path, const ScanRecord& record);
// nullopt when the file cannot be read or does not parse.
std::optional<ScanRecord> LoadScanRecord(const std::string& path);

}  // namespace kb::recovery
