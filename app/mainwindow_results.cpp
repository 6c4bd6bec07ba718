#include "app/mainwindow.h"

#include "partition/results_row_text.h"
#include "ui_mainwindow.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>

void MainWindow::SetUpResultsTable()
{
    ui->tableWidget->setColumnCount(2);
    ui->tableWidget->setHorizontalHeaderLabels({tr("分区大小"), tr("分区类型")});
    ui->tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tableWidget->horizontalHeader()->setStretchLastSection(false);
    ui->tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
}

void MainWindow::SlotOnScanABitLockerPartition(DWORDLONG Offset, BYTE Type, DWORDLONG PartitionSize)
{
    const QString typeText = PartitionTypeText(Type);
    m_rows.Add({Offset, Type, PartitionSize});

    const int row = ui->tableWidget->rowCount();
    ui->tableWidget->setRowCount(row + 1);
    auto* sizeItem = new QTableWidgetItem(FormatPartitionSize(PartitionSize));
    auto* typeItem = new QTableWidgetItem(typeText);
    sizeItem->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    typeItem->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ui->tableWidget->setItem(row, 0, sizeItem);
    ui->tableWidget->setItem(row, 1, typeItem);
}

void MainWindow::on_tableWidget_clicked(const QModelIndex& index) { m_nCurrentRow = index.row(); }

void MainWindow::SlotRightClickMenuInTableWidget(QPoint p)
{
    const QTableWidgetItem* item = ui->tableWidget->itemAt(p);
    if (item == nullptr)
        return;
    m_nCurrentRow = item->row();
    if (m_rows.IsBitLocker(m_nCurrentRow))
        m_pRightClickMenu->exec(QCursor::pos());
}
