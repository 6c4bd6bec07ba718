/*
 * Fills the results table from the selected disk's partition tables. Choosing a disk clears the
 * rows, resets the table snapshot and lists that disk's tables again. After one of the program's
 * own table writes, the disk is listed again and the rows that scans found are carried over.
 */
#include "app/mainwindow.h"

#include "app/table_change_texts.h"
#include "platform/disk_namespace.h"
#include "recovery/partition_listing.h"
#include "ui_mainwindow.h"

#include <QStatusBar>

void MainWindow::ClearResults()
{
    ui->tableWidget->setRowCount(0);
    m_rows.Clear();
    statusBar()->clearMessage();
    m_nCurrentRow = -1;
}

void MainWindow::on_comboBox_HardDiskList_activated(int index)
{
    ClearResults();
    // Combo item 0 is the prompt, so index 0 gives -1 (no disk) and item 3 gives disk 2.
    m_nCurrentDisk = index - 1;
    // Dropped before the branch, so that with no disk selected no tables of the previous disk
    // remain for writes to be checked against.
    m_tablesListed = kb::recovery::TableSnapshot();
    if (!IsDiskSelected()) {
        ui->spinBox_SectorStart->setValue(0);
        ui->spinBox_SectorEnd->setValue(0);
        m_strDiskPath.clear();
        OfferScanContinue();
        return;
    }
    ui->spinBox_SectorStart->setValue(0);
    ui->spinBox_SectorEnd->setValue(m_vecDiskSectors[static_cast<std::size_t>(m_nCurrentDisk)]);
    m_strDiskPath = QString::fromStdString(kb::platform::PhysicalDrivePath(static_cast<unsigned>(m_nCurrentDisk)));
    ListPartitions(m_nCurrentDisk);
    OfferScanContinue();
}

void MainWindow::ListAgainAfterOwnWrite()
{
    // Rows from the old listing go; only rows of other sources, the scan and metadata finds, are
    // kept to be added back.
    std::vector<kb::recovery::ResultRow> found;
    for (const kb::recovery::ResultRow& row : m_rows.All())
        if (row.source != kb::recovery::RowSource::PartitionTable)
            found.push_back(row);
    ClearResults();
    ListPartitions(m_nCurrentDisk);
    // A volume just written into the table is now one of its rows, not a second find.
    for (const kb::recovery::ResultRow& row : found)
        if (m_rows.AddIfNew(row))
            ShowRow(row);
}

void MainWindow::ListPartitions(int disk)
{
    const kb::recovery::PartitionListing listing =
        kb::recovery::ListPartitions(kb::platform::PhysicalDrivePath(static_cast<unsigned>(disk)));
    m_tablesListed = listing.tables;
    for (const kb::recovery::ResultRow& row : listing.Rows()) {
        // Add, not AddIfNew: both callers clear the rows first, so the listed rows are the first
        // ones in the table.
        m_rows.Add(row);
        ShowRow(row);
    }
    const QString note = ListingNoteText(listing);
    if (!note.isEmpty())
        statusBar()->showMessage(note);
}
