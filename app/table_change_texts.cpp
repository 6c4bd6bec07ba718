/*
 * Builds the note shown under a disk's partition listing by appending one translated sentence for
 * each problem the listing records. These cover an unreadable or all-zero first sector, a disk
 * whose first sector is a volume's boot sector, a GPT read from its backup or with both copies
 * damaged, each broken extended-partition chain, and each partition whose first sector could not
 * be read. Two helpers turn the MBR chain-break reasons and the GPT copy problems into the phrases
 * that fill the messages' placeholders.
 */
#include "app/table_change_texts.h"

#include "app/mainwindow.h"

#include <algorithm>

namespace {

// Goes through MainWindow::tr, so these strings share the window's translation context.
QString Tr(const char* text) { return MainWindow::tr(text); }

QString ChainBreakReason(kb::mbr::BreakReason reason)
{
    using kb::mbr::BreakReason;
    switch (reason) {
    case BreakReason::PastDiskEnd: return Tr("超出了磁盘末尾");
    case BreakReason::ReadFailed: return Tr("读取磁盘出错(可能是坏扇区)");
    case BreakReason::NoSignature: return Tr("没有55 AA签名");
    case BreakReason::EmptyFirstEntry: return Tr("第一个分区表项为空");
    case BreakReason::LinkNotForward: return Tr("链接指向自身或之前的扇区");
    case BreakReason::StartsAtMbr: return Tr("扩展分区起始于MBR本身");
    }
    // A value not named in the switch falls out of it and gives an empty reason.
    return QString();
}

QString CopyProblemText(kb::gpt::CopyProblem problem)
{
    using kb::gpt::CopyProblem;
    switch (problem) {
    case CopyProblem::Unreadable: return Tr("无法读取");
    case CopyProblem::NoSignature: return Tr("没有EFI PART签名");
    case CopyProblem::HeaderCrcMismatch: return Tr("表头校验和不符");
    case CopyProblem::ArrayUnreadable: return Tr("分区表项无法读取");
    case CopyProblem::ArrayCrcMismatch: return Tr("分区表项校验和不符");
    default: return Tr("表头数值无效");
    }
}

}  // namespace

QString ListingNoteText(const kb::recovery::PartitionListing& listing)
{
    QString text;
    if (listing.opened && !listing.tables.read)
        text += Tr("无法读取磁盘的第一个扇区(MBR),无法列出分区。");
    // An empty list then means "no table at all", not "no partitions in the table".
    const auto& sector0 = listing.tables.sector0;
    if (listing.tables.read && std::all_of(sector0.begin(), sector0.end(), [](BYTE b) { return b == 0; }))
        text += Tr("磁盘的第一个扇区(MBR)全为零:磁盘上没有分区表。可扫描磁盘查找丢失的BitLocker分区。");
    if (!listing.partitions.empty() && listing.partitions.front().scheme == kb::recovery::PartitionScheme::None)
        text += Tr("磁盘的第一个扇区是一个卷的引导扇区,不是分区表:整个磁盘就是一个卷,列为起始于扇区0的一行。");
    if (listing.gptSource == kb::gpt::TableSource::Backup)
        text += Tr("GPT主分区表已损坏(%1),以下分区读自磁盘末尾的备份GPT分区表。")
                    .arg(CopyProblemText(listing.gptPrimaryProblem));
    else if (listing.gptSource == kb::gpt::TableSource::None)
        text += Tr("GPT主分区表和备份分区表都已损坏,无法列出分区。");
    for (const kb::mbr::ChainBreak& chainBreak : listing.chainBreaks)
        text += Tr("扩展分区链(MBR第%1项)在扇区%2处断开:%3。")
                    .arg(chainBreak.mbrEntry + 1)
                    .arg(chainBreak.sectorOffset / kSectorSize)
                    .arg(ChainBreakReason(chainBreak.reason));
    for (const kb::recovery::ListedPartition& partition : listing.partitions)
        if (partition.unreadable)
            text += Tr("起始于扇区%1的分区的第一个扇区无法读取,不知是否为BitLocker分区。").arg(partition.startSector);
    return text;
}
