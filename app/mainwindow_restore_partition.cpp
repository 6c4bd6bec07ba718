#include "app/mainwindow.h"

#include "partition/mbr_layout.h"
#include "prompts/user_prompts.h"
#include "ui_mainwindow.h"

#include <cstring>

namespace {

// Sector count written when a volume's size is unknown or does not fit the entry's 32 bits.
constexpr std::uint32_t kFallbackSectorCount = 10000000;
// CHS fields of the written entry: beyond CHS addressing, so readers use the LBA fields.
constexpr BYTE kBeyondChs[kb::mbr::kChsBytes] = {0xFE, 0x3F, 0x00};

std::uint32_t RestoredEntrySectorCount(DWORDLONG sizeBytes)
{
    // The volume's own size, so that the restored partition is not cut short; the fixed count only
    // when the size is unknown (0) or too large for the entry.
    const DWORDLONG sectors = sizeBytes / kSectorSize + (sizeBytes % kSectorSize != 0 ? 1 : 0);
    if (sectors == 0 || sectors > 0xFFFFFFFFULL)
        return kFallbackSectorCount;
    return static_cast<std::uint32_t>(sectors);
}

// Entry 4 of the MBR for a restored volume: not active, CHS FE 3F 00, the row's type code, the low
// 32 bits of its start sector and its size in sectors.
void FillRestoredPartitionEntry(BYTE* mbr, DWORDLONG startSector, BYTE type, DWORDLONG sizeBytes)
{
    using namespace kb::mbr;
    BYTE* entry = mbr + kFirstEntryOffset + kEntryBytes * 3;
    entry[kEntryBootIndicator] = 0x00;
    std::memcpy(entry + kEntryFirstChs, kBeyondChs, kChsBytes);
    entry[kEntryType] = type;
    std::memcpy(entry + kEntryLastChs, kBeyondChs, kChsBytes);
    kb::WriteLe32(entry + kEntryFirstSector, static_cast<std::uint32_t>(startSector));
    kb::WriteLe32(entry + kEntrySectorCount, RestoredEntrySectorCount(sizeBytes));
}

}  // namespace

void MainWindow::on_pushButton_RestoreBitlockerPartition_clicked()
{
    if (m_scanner.IsRunning())
        return;
    if (m_nCurrentDisk < 0 || m_nCurrentRow < 0 || static_cast<std::size_t>(m_nCurrentRow) >= m_vecStartSector.size()) {
        Prompts().Warning(this, tr("错误"), tr("请选择一个扇区"));
        return;
    }
    const QMessageBox::StandardButton answer = Prompts().Warning(
        this, tr("完成"),
        tr("将备份分区表,然后在分区表中写入该分区,重启后您会看见多出一块BitLocker分区,如果您的分区有丢失,请在菜单栏里面使用还原分区表功能"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    BYTE mbr[kSectorSize] = {};
    if (!ReadMbr(mbr))
        return;
    if (!BackupMbr(mbr)) {
        Prompts().Warning(this, tr("错误"), tr("备份MBR错误"));
        return;
    }
    const auto row = static_cast<std::size_t>(m_nCurrentRow);
    FillRestoredPartitionEntry(mbr, m_vecStartSector[row], m_vecPartitionType[row], m_vecPartitionSize[row]);
    if (WriteMbr(mbr))
        Prompts().Warning(this, tr("完成"), tr("导入MBR完成") + ":" + QString("HD%1").arg(m_nCurrentDisk));
}
