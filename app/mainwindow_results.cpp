#include "app/mainwindow.h"

#include "widgets/results_row_text.h"
#include "ui_mainwindow.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>

void MainWindow::SetUpResultsTable()
{
    // Start sector and source tell apart rows of the same size and type.
    ui->tableWidget->setColumnCount(4);
    ui->tableWidget->setHorizontalHeaderLabels({tr("分区大小"), tr("分区类型"), tr("起始扇区"), tr("来源")});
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
    ++m_nScanFinds;
    if (m_rows.AddIfNew(row))
        ShowRow(row);
}

void MainWindow::SlotOnFindVolumeFromMetadata(DWORDLONG Offset, BYTE Type, DWORDLONG PartitionSize,
                                              DWORDLONG MetadataPosition)
{
    const kb::recovery::ResultRow row{Offset, Type, PartitionSize, kb::recovery::RowSource::Metadata, MetadataPosition};
    ++m_nScanFinds;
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
    const QString texts[] = {FormatPartitionSize(row.sizeBytes), PartitionTypeText(row.type) + typeSuffix,
                             QString::number(row.startSector), sourceText};
    const int tableRow = ui->tableWidget->rowCount();
    ui->tableWidget->setRowCount(tableRow + 1);
    for (int column = 0; column < 4; ++column) {
        auto* item = new QTableWidgetItem(texts[column]);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        ui->tableWidget->setItem(tableRow, column, item);
    }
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
