#include "app/table_change_texts.h"

#include "app/mainwindow.h"

#include <algorithm>

using kb::recovery::TableChangeStep;

namespace {

QString Tr(const char* text) { return MainWindow::tr(text); }

QString MbrRefusalText(kb::mbr::RestoreRefusal refusal)
{
    using kb::mbr::RestoreRefusal;
    switch (refusal) {
    case RestoreRefusal::ProtectiveMbr: return Tr("该磁盘是GPT磁盘,不能写入MBR分区表项");
    case RestoreRefusal::StartBeyondEntry: return Tr("该分区的起始扇区超出了MBR分区表项能表示的范围(2^32个扇区)");
    case RestoreRefusal::EndBeyondEntry: return Tr("该分区的结束位置超出了MBR分区表项能表示的范围(2^32个扇区)");
    case RestoreRefusal::NotBitLockerAnyMore: return Tr("该扇区已不再是BitLocker卷的起始扇区");
    case RestoreRefusal::None: break;
    }
    return QString();
}

QString GptRefusalText(const kb::recovery::TableChangeOutcome& outcome)
{
    using kb::gpt::EditRefusal;
    switch (outcome.gptRefusal) {
    case EditRefusal::SizeUnknown: return Tr("该分区的大小未知,无法写入GPT分区表");
    case EditRefusal::OutsideUsable: return Tr("该分区超出了GPT分区表的可用扇区范围");
    case EditRefusal::Overlap: return Tr("该分区与GPT分区表中的第%1个分区重叠").arg(outcome.overlappedSlot + 1);
    case EditRefusal::NoFreeSlot: return Tr("GPT分区表中已没有空闲的分区表项");
    case EditRefusal::PrimaryDamaged:
    case EditRefusal::BackupDamaged:
    case EditRefusal::CopiesDiffer: return Tr("该磁盘的GPT分区表已损坏或两份副本不一致,请先修复分区表");
    case EditRefusal::LayoutUnsupported: return Tr("该磁盘的GPT分区表布局不受支持");
    case EditRefusal::GuidInUse: return Tr("新分区的GUID已被占用,请重试");
    case EditRefusal::None: break;
    }
    switch (outcome.fileProblem) {
    case kb::gpt::BackupFileProblem::WrongSize:
    case kb::gpt::BackupFileProblem::NotForThisDisk: return Tr("该GPT备份文件不属于这块磁盘(磁盘大小不符)");
    case kb::gpt::BackupFileProblem::None: break;
    }
    return QString();
}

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

QString TableChangeRefusalText(const kb::recovery::TableChangeOutcome& outcome)
{
    const QString nothingWritten = Tr(",未写入任何内容");
    switch (outcome.failedStep) {
    case TableChangeStep::Refused: {
        const QString reason = outcome.gpt || outcome.fileProblem != kb::gpt::BackupFileProblem::None
                                   ? GptRefusalText(outcome)
                                   : MbrRefusalText(outcome.mbrRefusal);
        return reason + nothingWritten;
    }
    case TableChangeStep::TablesChanged:
        return Tr("磁盘上的分区表在列出分区之后已被改动") + nothingWritten + Tr("。请重新选择该磁盘后再试");
    case TableChangeStep::SectorSize:
        return Tr("该磁盘的逻辑扇区大小为%1字节,本程序只在512字节扇区的磁盘上写入分区表").arg(outcome.sectorSize) +
               nothingWritten;
    case TableChangeStep::ReadBack: return Tr("写入后读回的分区表与写入的内容不一致,请检查磁盘");
    default: return QString();
    }
}

QString RestoreWarningText(const kb::recovery::VolumeRestorePlan& plan)
{
    QString text;
    if (plan.entry4InUse)
        text += Tr("注意:MBR的第4个分区表项已有一个分区,它将被替换(备份文件中仍保留它)。");
    if (plan.overlappedEntry >= 0)
        text += Tr("注意:该分区与MBR的第%1个分区重叠。").arg(plan.overlappedEntry + 1);
    return text;
}

QString ListingNoteText(const kb::recovery::PartitionListing& listing)
{
    QString text;
    if (listing.opened && !listing.tables.read)
        text += Tr("无法读取磁盘的第一个扇区(MBR),无法列出分区。");
    // An empty list then means "no table at all", not "no partitions in the table".
    const auto& sector0 = listing.tables.sector0;
    if (listing.tables.read && std::all_of(sector0.begin(), sector0.end(), [](BYTE b) { return b == 0; }))
        text += Tr("磁盘的第一个扇区(MBR)全为零:磁盘上没有分区表。可扫描磁盘查找丢失的BitLocker分区。");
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
