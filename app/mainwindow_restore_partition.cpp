#include "app/mainwindow.h"

#include "app/prompted_backup.h"
#include "app/table_change_texts.h"
#include "prompts/user_prompts.h"
#include "recovery/partition_table_change.h"

using kb::recovery::TableChangeStep;

void MainWindow::on_pushButton_RestoreBitlockerPartition_clicked()
{
    if (m_scanner.IsRunning())
        return;
    const kb::recovery::ResultRow* row = m_rows.At(m_nCurrentRow);
    if (m_nCurrentDisk < 0 || row == nullptr) {
        Prompts().Warning(this, tr("错误"), tr("请选择一个扇区"));
        return;
    }
    const std::string disk = m_strDiskPath.toLocal8Bit().toStdString();
    const kb::recovery::VolumeRestorePlan plan = kb::recovery::PlanVolumeRestore(disk, *row, m_tablesListed);
    if (!plan.refusal.Succeeded()) {
        ShowTableChangeFailure(plan.refusal);
        return;
    }
    const QMessageBox::StandardButton answer = Prompts().Warning(
        this, tr("完成"),
        tr("将备份分区表,然后在分区表中写入该分区,重启后您会看见多出一块BitLocker分区,如果您的分区有丢失,请在菜单栏里面使用还原分区表功能") +
            RestoreWarningText(plan),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    PromptedBackup backup(this, plan.gpt);
    const kb::recovery::TableChangeOutcome outcome = kb::recovery::CarryOutVolumeRestore(disk, plan, backup);
    ShowTableChangeFailure(outcome);
    if (outcome.failedStep == TableChangeStep::ChooseBackup || outcome.failedStep == TableChangeStep::WriteBackup)
        Prompts().Warning(this, tr("错误"), plan.gpt ? tr("备份GPT分区表错误") : tr("备份MBR错误"));
    if (outcome.Succeeded())
        Prompts().Warning(this, tr("完成"),
                          (plan.gpt ? tr("导入GPT分区表完成") : tr("导入MBR完成")) + ":" + QString("HD%1").arg(m_nCurrentDisk));
}
