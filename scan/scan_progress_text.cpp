#include "scan/scan_progress_text.h"

#include <algorithm>

namespace {

constexpr DWORDLONG kGiB = 1ULL << 30;
constexpr DWORDLONG kMiB = 1ULL << 20;
constexpr DWORDLONG kProgressMax = 10000;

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

ScanTick MakeScanTick(DWORDLONG processed, DWORDLONG total, const ThroughputWindow& recent)
{
    const DWORDLONG shown = std::min(processed, total);
    ScanTick tick;
    tick.sizeText = FormatScanSize(shown) + QLatin1Char('/') + FormatScanSize(total);
    tick.progress = total == 0 ? 0 : Progress(shown, total);
    const std::optional<double> speed = recent.BytesPerSecond();
    if (!speed) {
        tick.speedText = QStringLiteral("—");
        return tick;
    }
    const std::optional<std::uint64_t> left = recent.SecondsLeft(total);
    tick.speedText = QString::number(static_cast<qulonglong>(*speed / kMiB)) + QStringLiteral("MB/S  还剩") +
                     (left ? RemainingTimeText(*left) : QStringLiteral("—"));
    return tick;
}
