#include "app/mainwindow.h"

#include "partition/cpartition.h"
#include "partition/volume_header.h"
#include "ui_mainwindow.h"

#include <cstring>

void MainWindow::ClearResults()
{
    ui->tableWidget->setRowCount(0);
    m_vecStartSector.clear();
    m_vecPartitionType.clear();
    m_vecPartitionSize.clear();
    m_nCurrentRow = -1;
}

void MainWindow::on_comboBox_HardDiskList_activated(int index)
{
    ClearResults();
    m_nCurrentDisk = index - 1;
    if (!IsDiskSelected()) {
        ui->spinBox_SectorStart->setValue(0);
        ui->spinBox_SectorEnd->setValue(0);
        m_strDiskPath.clear();
        return;
    }
    ui->spinBox_SectorStart->setValue(0);
    ui->spinBox_SectorEnd->setValue(m_vecDiskSectors[static_cast<std::size_t>(m_nCurrentDisk)]);
    m_strDiskPath = QString("\\\\.\\PHYSICALDRIVE%1").arg(m_nCurrentDisk);
    ListPartitions(m_nCurrentDisk);
}

void MainWindow::ListPartitions(int disk)
{
    CPartition partition;
    if (!partition.Open(QString("\\\\.\\PHYSICALDRIVE%1").arg(disk).toUtf8().constData(), true))
        return;
    std::vector<PARTITION_RECORD> records;
    if (partition.GetPartitionTable(&records) == 0)
        return;

    for (const PARTITION_RECORD& record : records) {
        if (!CPartition::IsDataPartitionType(record.PartitionType))
            continue;
        const DWORDLONG startSector = record.FirstSector + record.TableOffset / kSectorSize;
        const DWORDLONG size = static_cast<DWORDLONG>(record.SectorCount) * kSectorSize;
        BYTE type = record.PartitionType;

        BYTE sector[kSectorSize];
        std::memset(sector, 0, sizeof sector);
        if (partition.Seek(static_cast<long long>(startSector * kSectorSize), DISK_ORIGIN_BEGIN) == startSector * kSectorSize &&
            partition.Read(sector, kSectorSize) > 0 &&
            (IsMswin41Header(sector) || IsFveHeader58(sector) || IsFveHeader52(sector)))
            type |= BITLOCKER_TYPE_MARK;
        SlotOnScanABitLockerPartition(startSector, type, size);
    }
}
