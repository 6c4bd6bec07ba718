#include "app/mainwindow.h"

#include "disk/disk_description.h"
#include "platform/disk_queries.h"
#include "ui_mainwindow.h"

#include <cstdio>

using namespace kb::platform;

void MainWindow::FillDiskList()
{
    m_vecDiskSectors.clear();
    m_nCurrentDisk = -1;
    ui->comboBox_HardDiskList->clear();
    ui->spinBox_SectorStart->setValue(0);
    ui->spinBox_SectorEnd->setValue(0);
    ui->comboBox_HardDiskList->addItem(tr("请选择一个磁盘"));

    // Disk numbers form an unbroken run from 0: the first one that cannot be opened, measured or
    // described ends the list, so combo item i + 1 is always disk i.
    for (unsigned n = 0;; ++n) {
        char path[64];
        std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%u", n);
        const NativeHandle handle = OpenFile(path, Access::QueryOnly, Disposition::OpenExisting);
        if (handle == kInvalidHandle)
            break;
        DiskGeometry geometry;
        const bool measured = QueryDiskGeometry(handle, &geometry);
        CloseFile(handle);
        if (!measured)
            break;
        char text[kDiskDescriptionBufferSize] = {};
        if (!GetDiskDescription(static_cast<int>(n), text))
            break;
        const DWORDLONG sectors =
            geometry.cylinders * static_cast<std::uint32_t>(geometry.tracksPerCylinder * geometry.sectorsPerTrack);
        m_vecDiskSectors.push_back(sectors);
        ui->comboBox_HardDiskList->addItem(QString::fromUtf8(text));
    }
}

void MainWindow::on_refresh_disklist_clicked() { FillDiskList(); }
