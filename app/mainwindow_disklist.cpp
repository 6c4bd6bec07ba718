#include "app/mainwindow.h"

#include "recovery/disk_enumeration.h"
#include "ui_mainwindow.h"

void MainWindow::FillDiskList()
{
    m_vecDiskSectors.clear();
    m_nCurrentDisk = -1;
    ui->comboBox_HardDiskList->clear();
    ui->spinBox_SectorStart->setValue(0);
    ui->spinBox_SectorEnd->setValue(0);
    ui->comboBox_HardDiskList->addItem(tr("请选择一个磁盘"));

    // Combo item i + 1 is always disk i: the list is the unbroken run of disks from 0.
    for (const kb::recovery::DiskEntry& disk : kb::recovery::EnumerateDisks(kb::recovery::DiskListRule::OpenMeasureDescribe)) {
        m_vecDiskSectors.push_back(disk.sectors);
        ui->comboBox_HardDiskList->addItem(QString::fromUtf8(disk.description.c_str()));
    }
}

void MainWindow::on_refresh_disklist_clicked() { FillDiskList(); }
