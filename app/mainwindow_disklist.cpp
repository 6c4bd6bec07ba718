#include "app/mainwindow.h"

#include "prompts/user_prompts.h"
#include "recovery/disk_enumeration.h"
#include "widgets/disk_item_text.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>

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
        ui->comboBox_HardDiskList->addItem(DiskItemText(disk.number, disk.description, disk.sectors));
    }
}

void MainWindow::on_refresh_disklist_clicked()
{
    // A fresh list selects no disk: the rows, tables and path of the one chosen before go too,
    // so that nothing acts on a disk the combo box no longer shows.
    FillDiskList();
    ClearResults();
    m_tablesListed = kb::recovery::TableSnapshot();
    m_strDiskPath.clear();
}

void MainWindow::ExplainMissingRights()
{
    if (!kb::recovery::ReadingDisksNeedsRights(static_cast<unsigned>(m_vecDiskSectors.size())))
        return;
    Prompts().Warning(this, tr("警告"),
                      tr("读取磁盘需要管理员权限:当前用户只能列出磁盘,不能扫描磁盘、备份分区表或从磁盘解密。\n"
                         "请从应用程序菜单启动本程序(桌面会询问管理员密码),或在终端中运行:sudo -E ") +
                          QCoreApplication::applicationFilePath());
}
