#pragma once
#include "base/kb_types.h"
#include "scan/throughput_window.h"

#include <QString>

// Texts of the scan and decryption progress displays, refreshed every 50 ms from byte counters.

// GB from 1 GiB up, MB below (1024-based), one decimal, truncated: 805306368 -> "768.0MB",
// 1503238553 -> "1.3GB".
QString FormatScanSize(DWORDLONG bytes);

// "1时2分5秒": hours and minutes only when not 0, seconds always.
QString RemainingTimeText(DWORDLONG seconds);

// What one tick of the display shows.
struct ScanTick {
    QString sizeText;   // scanned / total, e.g. "768MB/5GB"
    int progress;       // 0..10000
    QString speedText;  // e.g. "250MB/S  还剩1分5秒"; "—" while too little has been seen to say
};

// The tick for processed of total bytes, with the speed and time left that the window measured
// over the last seconds (the caller adds this tick's count to it first). A count past the total
// (a found volume reaching past the range's end) is shown as the total: the range is done,
// nothing beyond it was read, so the size reads total/total and the bar is full.
ScanTick MakeScanTick(DWORDLONG processed, DWORDLONG total, const ThroughputWindow& recent);
