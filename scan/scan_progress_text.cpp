#include "scan/scan_progress_text.h"

#include <algorithm>

namespace {

constexpr DWORDLONG kGiB = 1ULL << 30;
constexpr DWORDLONG kMiB = 1ULL << 20;
constexpr DWORDLONG kTicksPerSecond = 20;  // the display polls every 50 ms
constexpr DWORDLONG kProgressMax = 10000;

// delta * 20 / 1 MiB without overflowing for any delta.
DWORDLONG MiBPerSecond(DWORDLONG delta)
{
    return delta / kMiB * kTicksPerSecond + delta % kMiB * kTicksPerSecond / kMiB;
}

// processed * 10000 / total (processed <= total, total > 0); both are halved while the product
// could pass 2^64, which only changes the value for ranges beyond 1.8 PB.
int Progress(DWORDLONG processed, DWORDLONG total)
{
    while (total > ~DWORDLONG{0} / kProgressMax) {
        processed >>= 1;
        total >>= 1;
    }
    return static_cast<int>(processed * kProgressMax / total);
}

}  // namespace

namespace {

// bytes / unit with one decimal, truncated, so that a size never reads as more than is done.
QString TenthsOf(DWORDLONG bytes, DWORDLONG unit)
{
    const DWORDLONG tenths = bytes / unit * 10 + bytes % unit * 10 / unit;
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
}

}  // namespace

QString FormatScanSize(DWORDLONG bytes)
{
    if (bytes >= kGiB)
        return TenthsOf(bytes, kGiB) + QLatin1String("GB");
    return TenthsOf(bytes, kMiB) + QLatin1String("MB");
}

QString RemainingTimeText(DWORDLONG seconds)
{
    const DWORDLONG hours = seconds / 3600;
    const DWORDLONG minutes = seconds % 3600 / 60;
    QString text;
    if (hours != 0)
        text += QString::number(hours) + QStringLiteral("时");
    if (minutes != 0)
        text += QString::number(minutes) + QStringLiteral("分");
    return text + QString::number(seconds % 60) + QStringLiteral("秒");
}

ScanTick MakeScanTick(DWORDLONG processed, DWORDLONG total, DWORDLONG lastProcessed)
{
    const DWORDLONG shown = std::min(processed, total);
    ScanTick tick;
    tick.sizeText = FormatScanSize(shown) + QLatin1Char('/') + FormatScanSize(total);
    tick.progress = total == 0 ? 0 : Progress(shown, total);
    const DWORDLONG delta = shown - std::min(lastProcessed, shown);
    tick.speedChanged = delta != 0;
    if (tick.speedChanged) {
        const DWORDLONG secondsLeft = (total - shown) / delta / kTicksPerSecond;
        tick.speedText = QString::number(MiBPerSecond(delta)) + QStringLiteral("MB/S  还剩") +
                         RemainingTimeText(secondsLeft);
    }
    return tick;
}
