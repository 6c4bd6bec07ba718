#include "app/mainwindow.h"

#include "app/prompted_backup.h"
#include "app/table_change_texts.h"
#include "prompts/user_prompts.h"
#include "recovery/partition_table_change.h"
#include "ui_mainwindow.h"

using kb::recovery::TableChangeStep;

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
    PromptedBackup backup(this);
    ShowTableChangeFailure(kb::recovery::BackupMbr(m_strDiskPath.toLocal8Bit().toStdString(), backup));
}

void MainWindow::on_restore_mbr_clicked()
{
    if (!IsDiskSelected()) {
        Prompts().Warning(this, tr("警告"), tr("请选择一个磁盘"));
        return;
    }
    RestoreMbrFromFile();
}

void MainWindow::RestoreMbrFromFile()
{
    const QString path = Prompts().GetOpenFileName(nullptr, QString(), QString(), QString());
    if (path.isEmpty())
        return;
    const kb::recovery::TableChangeOutcome outcome = kb::recovery::RestoreTablesFromFile(
        m_strDiskPath.toLocal8Bit().toStdString(), path.toLocal8Bit().toStdString(), m_tablesListed);
    if (outcome.Succeeded())
        Prompts().Warning(this, tr("完成"), (outcome.gpt ? tr("导入GPT分区表完成") : tr("导入MBR完成")) + ":" + path);
    else
        ShowTableChangeFailure(outcome);
}

void MainWindow::ShowTableChangeFailure(const kb::recovery::TableChangeOutcome& outcome)
{
    switch (outcome.failedStep) {
    case TableChangeStep::ReadDisk:
        Prompts().Warning(this, tr("错误"), tr("错误") + ":" + QString::number(outcome.systemError));
        return;
    case TableChangeStep::WriteBackup:
    case TableChangeStep::WriteDisk:
        Prompts().Warning(this, tr("错误"), tr("写入文件出错"));
        return;
    case TableChangeStep::ReadBackupFile:
        Prompts().Warning(this, tr("错误"), tr("读入文件错误"));
        return;
    case TableChangeStep::OpenDisk:
        Prompts().Warning(this, tr("错误"), tr("打开磁盘错误"));
        return;
    case TableChangeStep::Refused:
    case TableChangeStep::TablesChanged:
    case TableChangeStep::SectorSize:
    case TableChangeStep::ReadBack:
        Prompts().Warning(this, tr("错误"), TableChangeRefusalText(outcome));
        return;
    case TableChangeStep::None:
    case TableChangeStep::ChooseBackup:    // the user cancelled the save dialog
    case TableChangeStep::OpenBackupFile:  // a file the user chose but cannot be opened ends silently
        return;
    }
}
