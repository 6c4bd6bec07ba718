#include "recovery/scan_report.h"

#include <algorithm>

namespace kb::recovery {
namespace {

struct Row {
    ScanOutcome outcome;
    ScanOutcomeText text;
};

constexpr const char* kReadFailedChinese = "读取磁盘出错,扫描未完成:%2";

// A scan that could not read its whole range says so and where, instead of reporting the range as
// searched. None (no scan ran) is no success either.
constexpr Row kRows[] = {
    {ScanOutcome::None, {"错误", {kReadFailedChinese, "scan of %1: no scan ran"}}},
    {ScanOutcome::Completed, {"完成", {"未扫描到BitLocker分区", ""}}},
    // Where the scan stopped, so that the user can go on from there.
    {ScanOutcome::Stopped, {"完成", {"扫描已停止于扇区 %2", "scan of %1 stopped at sector %2"}}},
    {ScanOutcome::DeviceEnded, {"错误", {kReadFailedChinese, "scan of %1: the device ended at sector %2"}}},
    {ScanOutcome::ReadFailed, {"错误", {kReadFailedChinese, "scan of %1: read error at sector %2: %3"}}},
    {ScanOutcome::BufferUnavailable,
     {"错误", {"内存不足,无法开始扫描", "scan of %1: not enough memory for the read buffer"}}},
};

// %1 the number of sectors, %2 the ranges listed.
constexpr OutcomeText kUnreadSummary = {"有 %1 个扇区无法读取,已跳过:%2",
                                        "unreadable: %1 sectors not read, at sector (count): %2"};
// %1 the first sector, %2 the count.
constexpr OutcomeText kUnreadRange = {"扇区 %1 起 %2 个", "%1 (%2)"};
constexpr OutcomeText kUnreadSeparator = {";", ", "};
// %1 the number of ranges, after the ones shown.
constexpr OutcomeText kUnreadMore = {"等共 %1 段", "%1 ranges in all"};

}  // namespace

const char* const kScanFoundVolumesChinese =
    "已扫描到BitLocker分区,您可以通过点击<恢复Bitlocker分区>按钮来恢复它;或者点击<Bitlocker分区解密>,通过密钥将分区解密为镜像文件";
const char* const kScanFoundListedVolumesChinese = "扫描到%1个BitLocker分区,均已在列表中";

ScanReport MakeScanReport(ScanOutcome outcome, DWORDLONG startSector, DWORDLONG processedBytes, DWORDLONG totalBytes,
                          const std::vector<salvage::ByteRange>& unread)
{
    ScanReport report;
    report.outcome = outcome;
    report.stopSector = startSector + std::min(processedBytes, totalBytes) / kSectorSize;
    for (const salvage::ByteRange& range : unread) {
        const DWORDLONG first = range.offset / kSectorSize;
        const DWORDLONG count = (range.End() + kSectorSize - 1) / kSectorSize - first;
        report.unreadRanges.push_back({first, count});
        report.unreadSectors += count;
    }
    return report;
}

const ScanOutcomeText* ScanOutcomeTextFor(ScanOutcome outcome)
{
    for (const Row& row : kRows)
        if (row.outcome == outcome)
            return &row.text;
    return nullptr;
}

std::string UnreadSummaryText(const ScanReport& report, Language language, std::size_t rangesShown)
{
    if (report.unreadRanges.empty())
        return {};
    std::string list;
    for (std::size_t i = 0; i < report.unreadRanges.size() && i < rangesShown; ++i) {
        if (i > 0)
            list += In(kUnreadSeparator, language);
        const SectorRange& range = report.unreadRanges[i];
        list += FillText(In(kUnreadRange, language), {std::to_string(range.first), std::to_string(range.count)});
    }
    if (report.unreadRanges.size() > rangesShown)
        list += In(kUnreadSeparator, language) + FillText(In(kUnreadMore, language), {std::to_string(report.unreadRanges.size())});
    return FillText(In(kUnreadSummary, language), {std::to_string(report.unreadSectors), list});
}

}  // namespace kb::recovery
