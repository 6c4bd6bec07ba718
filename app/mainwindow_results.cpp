#include "app/mainwindow.h"

#include "dialogs/volume_info_dialog.h"
#include "prompts/user_prompts.h"
#include "recovery/volume_info_reading.h"
#include "recovery/volume_info_text.h"
#include "widgets/results_row_text.h"
#include "ui_mainwindow.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>

void MainWindow::SetUpResultsTable()
{
    // Start sector and source tell apart rows of the same size and type; the description that
    // Windows wrote into a BitLocker volume tells which volume a row is.
    ui->tableWidget->setColumnCount(kResultColumns);
    ui->tableWidget->setHorizontalHeaderLabels({tr("分区大小"), tr("分区类型"), tr("起始扇区"), tr("来源"), tr("描述")});
    // Columns as wide as what they hold (a type such as "NTFS(Bitlocker)(元数据)" is never cut),
    // the last one taking what is left.
    ui->tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->tableWidget->horizontalHeader()->setStretchLastSection(true);
    ui->tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab moves on to the next control instead of walking the cells.
    ui->tableWidget->setTabKeyNavigation(false);
}

void MainWindow::SlotOnScanABitLockerPartition(DWORDLONG Offset, BYTE Type, DWORDLONG PartitionSize)
{
    // A volume already in the table (listed, or found by an earlier scan) gets no second row.
    const kb::recovery::ResultRow row{Offset, Type, PartitionSize, kb::recovery::RowSource::Scan};
    if (m_rows.AddIfNew(row))
        ShowRow(row);
}

void MainWindow::SlotOnFindVolumeFromMetadata(DWORDLONG Offset, BYTE Type, DWORDLONG PartitionSize,
                                              DWORDLONG MetadataPosition)
{
    const kb::recovery::ResultRow row{Offset, Type, PartitionSize, kb::recovery::RowSource::Metadata, MetadataPosition};
    if (m_rows.AddIfNew(row))
        ShowRow(row);
}

void MainWindow::ShowRow(const kb::recovery::ResultRow& row)
{
    const QString sourceText = row.source == kb::recovery::RowSource::PartitionTable ? tr("分区表")
                               : row.source == kb::recovery::RowSource::Metadata     ? tr("元数据")
                                                                                      : tr("扫描");
    // A volume found from its metadata is marked, so the user knows its header is damaged.
    const QString typeSuffix = row.source == kb::recovery::RowSource::Metadata ? tr("(元数据)") : QString();
    const QString texts[kResultColumns] = {FormatPartitionSize(row.sizeBytes), PartitionTypeText(row.type) + typeSuffix,
                                           QString::number(row.startSector), sourceText, DescriptionOf(row)};
    const int tableRow = ui->tableWidget->rowCount();
    ui->tableWidget->setRowCount(tableRow + 1);
    for (int column = 0; column < kResultColumns; ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        ui->tableWidget->setItem(tableRow, column, item);
    }
}

std::optional<kb::bitlocker::VolumeInfo> MainWindow::VolumeInfoOf(const kb::recovery::ResultRow& row) const
{
    if (!kb::recovery::HasBitLockerMark(row.type) || row.startSector > ~0ULL / kSectorSize)
        return std::nullopt;
    return kb::recovery::ReadVolumeInfoAt(m_strDiskPath.toLocal8Bit().toStdString(), row.startSector * kSectorSize,
                                          row.metadataPosition)
        .info;
}

QString MainWindow::DescriptionOf(const kb::recovery::ResultRow& row) const
{
    const std::optional<kb::bitlocker::VolumeInfo> info = VolumeInfoOf(row);
    return info && info->description ? QString::fromStdString(kb::recovery::DescriptionText(*info->description))
                                     : QString();
}

void MainWindow::ShowVolumeInfo(int tableRow)
{
    if (!m_rows.IsBitLocker(tableRow))
        return;
    const kb::recovery::ResultRow& row = *m_rows.At(tableRow);
    const std::optional<kb::bitlocker::VolumeInfo> info = VolumeInfoOf(row);
    if (!info) {
        Prompts().Warning(this, tr("错误"), QString::fromUtf8(kb::recovery::kNoMetadataText.chinese));
        return;
    }
    // One at a time, left open beside the window while the user compares rows.
    if (m_pVolumeInfoDialog != nullptr)
        m_pVolumeInfoDialog->close();
    auto* dialog = new VolumeInfoDialog(*info, tr("%1,起始扇区:%2").arg(m_strDiskPath).arg(row.startSector), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_pVolumeInfoDialog = dialog;
    dialog->show();
}

void MainWindow::on_tableWidget_doubleClicked(const QModelIndex& index)
{
    m_nCurrentRow = index.row();
    ShowVolumeInfo(index.row());
}

void MainWindow::on_tableWidget_clicked(const QModelIndex& index) { m_nCurrentRow = index.row(); }

void MainWindow::SlotRightClickMenuInTableWidget(QPoint p)
{
    const QTableWidgetItem* item = ui->tableWidget->itemAt(p);
    if (item == nullptr)
        return;
    m_nCurrentRow = item->row();
    if (!m_rows.IsBitLocker(m_nCurrentRow))
        return;
    // Restoring is offered only where it makes sense; the button says why not elsewhere. An MBR
    // entry holds a 32-bit start sector: a volume beyond it goes only into a GPT.
    const kb::recovery::ResultRow& row = *m_rows.At(m_nCurrentRow);
    const bool mbrCannotHoldIt = !m_tablesListed.gpt && row.startSector > 0xFFFFFFFFULL;
    m_pRightClickMenu->actions().at(1)->setEnabled(
        kb::recovery::WhyNotRestorable(row) == kb::recovery::RestoreRefusal::None && !mbrCannotHoldIt);
    m_pRightClickMenu->exec(QCursor::pos());
}
