#pragma once
#include "disk/kb_types.h"

#include <QString>

// Texts of the scan progress display, refreshed every 50 ms from the scanner's byte counters.

// GB from 1 GiB up, MB below (1024-based), one decimal, truncated: 805306368 -> "768.0MB",
// 1503238553 -> "1.3GB".
QString FormatScanSize(DWORDLONG bytes);

// "1时2分5秒": hours and minutes only when not 0, seconds always.
QString RemainingTimeText(DWORDLONG seconds);

// What one tick of the display shows.
struct ScanTick {
    QString sizeText;     // scanned / total, e.g. "768MB/5GB"
    int progress;         // 0..10000
    bool speedChanged;    // false: the count did not move, the speed label keeps its text
    QString speedText;    // e.g. "250MB/S  还剩1分5秒", set when speedChanged
};

// The tick for processed of total bytes when the count was lastProcessed at the previous change
// (0 at the start of a scan); when speedChanged, the caller remembers processed as the new
// lastProcessed. The change is taken as one 50 ms period's progress, so 20 periods make a second. A count past the total (a found volume reaching past the range's end) is shown as the
// total: the range is done, nothing beyond it was read, so the size reads total/total, the bar is
// full, the time left is 0秒 and only bytes up to the total count towards the speed.
ScanTick MakeScanTick(DWORDLONG processed, DWORDLONG total, DWORDLONG lastProcessed);
