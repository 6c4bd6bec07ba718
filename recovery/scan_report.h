#pragma once
#include "base/kb_types.h"
#include "recovery/outcome_text.h"
#include "salvage/salvaging_reader.h"
#include "scan/scan_outcome.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kb::recovery {

// A stretch of sectors: the first and how many.
struct SectorRange {
    DWORDLONG first = 0;
    DWORDLONG count = 0;
    bool operator==(const SectorRange& other) const { return first == other.first && count == other.count; }
};

// How a sector-range scan ended, as both the window and the command line report it.
struct ScanReport {
    ScanOutcome outcome = ScanOutcome::None;
    // The first sector of the range not examined. Clamped to the range's end: the scanner counts a
    // volume reaching past the end as processed.
    DWORDLONG stopSector = 0;
    // Every sector that any unread byte range touches, so that scanning these ranges again covers them.
    std::vector<SectorRange> unreadRanges;
    DWORDLONG unreadSectors = 0;
};

// The report of a scan of the range from startSector that processed processedBytes of totalBytes
// and could not read unread (in order, as the scanner lists them).
ScanReport MakeScanReport(ScanOutcome outcome, DWORDLONG startSector, DWORDLONG processedBytes, DWORDLONG totalBytes,
                          const std::vector<salvage::ByteRange>& unread);

// The words of a scan's end. %1 the disk, %2 the stop sector, %3 the read's system error. The
// window shows the title; an empty English text means the command line prints nothing.
struct ScanOutcomeText {
    const char* title;  // the window's message box title
    OutcomeText text;
};
const ScanOutcomeText* ScanOutcomeTextFor(ScanOutcome outcome);

// What the window says instead of the Completed row's text when the scan found volumes.
extern const char* const kScanFoundVolumesChinese;
// What the window says when every volume the scan found (%1 of them) is a row already.
extern const char* const kScanFoundListedVolumesChinese;

// The unread ranges of a report as one sentence in the language asked for, listing at most
// rangesShown ranges (the rest counted); empty when everything was read.
std::string UnreadSummaryText(const ScanReport& report, Language language, std::size_t rangesShown);

}  // namespace kb::recovery
