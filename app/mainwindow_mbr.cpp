#include "app/mainwindow.h"

#include "disk/cfileoperate.h"
#include "platform/last_error.h"
#include "prompts/user_prompts.h"
#include "ui_mainwindow.h"

#include <QDateTime>

bool MainWindow::IsDiskSelected() const
{
    return m_nCurrentDisk >= 0 && static_cast<std::size_t>(m_nCurrentDisk) < m_vecDiskSectors.size();
}

void MainWindow::on_backup_mbr_clicked()
{
    if (!IsDiskSelected()) {
        Prompts().Warning(this, tr("警告"), tr("请选择一个磁盘"));
        return;
    }
    BYTE mbr[kSectorSize] = {};
    if (!ReadMbr(mbr))
        return;
    BackupMbr(mbr);
}

void MainWindow::on_restore_mbr_clicked()
{
    if (!IsDiskSelected()) {
        Prompts().Warning(this, tr("警告"), tr("请选择一个磁盘"));
        return;
    }
    RestoreMbrFromFile();
}

bool MainWindow::ReadMbr(BYTE* buffer)
{
    CFileOperate disk;
    if (!disk.Open(m_strDiskPath.toLocal8Bit().constData(), true)) {
        Prompts().Warning(this, tr("错误"), tr("错误") + ":" + QString::number(kb::platform::LastError()));
        return false;
    }
    disk.Seek(0, DISK_ORIGIN_BEGIN);
    if (disk.Read(buffer, kSectorSize) <= 0) {
        Prompts().Warning(this, tr("错误"), tr("错误") + ":" + QString::number(kb::platform::LastError()));
        return false;
    }
    return true;
}

bool MainWindow::BackupMbr(const BYTE* buffer)
{
    const QString proposed = QDateTime::currentDateTime().toString("yyyy-MM-dd-hh-mm-ss") + ".mbr";
    const QString path = Prompts().GetSaveFileName(this, QString(), proposed, QString());
    if (path.isEmpty())
        return false;

    // The backup is written under a temporary name beside the target and moved over it only once
    // complete and on disk, so a failed write never costs the user an older backup of that name.
    const QByteArray target = path.toLocal8Bit();
    const QByteArray partial = target + ".partial";
    kb::platform::RemoveFile(partial.constData());
    bool written = false;
    {
        CFileOperate file;
        written = file.OpenOrCreate(partial.constData()) &&
                  file.Write(buffer, kSectorSize) == static_cast<int>(kSectorSize) && file.Flush();
    }
    written = written && kb::platform::ReplaceFile(partial.constData(), target.constData());
    if (!written) {
        kb::platform::RemoveFile(partial.constData());
        Prompts().Warning(this, tr("错误"), tr("写入文件出错"));
        return false;
    }
    Prompts().Warning(this, tr("完成"), tr("备份MBR完成") + ":" + path);
    return true;
}

bool MainWindow::WriteMbr(const BYTE* buffer)
{
    CFileOperate disk;
    if (!disk.Open(m_strDiskPath.toLocal8Bit().constData(), false)) {
        Prompts().Warning(this, tr("错误"), tr("打开磁盘错误"));
        return false;
    }
    // One 512-byte write at byte 0 of the fresh handle, pushed to the device before success is reported.
    if (disk.Write(buffer, kSectorSize) != static_cast<int>(kSectorSize) || !disk.Flush()) {
        Prompts().Warning(this, tr("错误"), tr("写入文件出错"));
        return false;
    }
    return true;
}

void MainWindow::RestoreMbrFromFile()
{
    const QString path = Prompts().GetOpenFileName(nullptr, QString(), QString(), QString());
    if (path.isEmpty())
        return;
    CFileOperate file;
    if (!file.Open(path.toLocal8Bit().constData(), true))
        return;
    BYTE mbr[kSectorSize] = {};
    if (file.Read(mbr, kSectorSize) < static_cast<int>(kSectorSize)) {
        Prompts().Warning(this, tr("错误"), tr("读入文件错误"));
        return;
    }
    if (WriteMbr(mbr))
        Prompts().Warning(this, tr("完成"), tr("导入MBR完成") + ":" + path);
}
