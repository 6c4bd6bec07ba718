/*
 * Writes a BitLocker result row back into the selected disk's partition table. The row is checked
 * first, then a plan is built against the listed tables and the user confirms it. A backup is
 * chosen and written, the entry is written, and the disk is listed again.
 */
#include "app/mainwindow.h"

#include "app/prompted_backup.h"
#include "prompts/user_prompts.h"
#include "recovery/partition_table_change.h"
#include "recovery/table_change_text.h"

using kb::recovery::RestoreRefusal;
using kb::recovery::TableChangeStep;

void MainWindow::on_pushButton_RestoreBitlockerPartition_clicked()
{
    // Nothing happens while a scan runs, and no message is shown.
    if (m_scanSession.IsScanning())
        return;
    const kb::recovery::ResultRow* row = m_rows.At(m_nCurrentRow);
    if (m_nCurrentDisk < 0 || row == nullptr) {
        Prompts().Warning(this, tr("错误"), tr("请选择一个扇区"));
        return;
    }
    // A row already in a listed table, or one not marked as BitLocker, is refused with its own
    // message before any plan is built.
    switch (kb::recovery::WhyNotRestorable(*row)) {
    case RestoreRefusal::AlreadyListed:
        Prompts().Warning(this, tr("警告"), tr("该分区已在分区表中,无需恢复"));
        return;
    case RestoreRefusal::NotBitLocker:
        Prompts().Warning(this, tr("警告"), tr("该分区不是BitLocker分区,无法恢复"));
        return;
    case RestoreRefusal::None:
        break;
    }
    const std::string disk = m_strDiskPath.toLocal8Bit().toStdString();
    // The plan is built against m_tablesListed; its refusal is shown through the same failure
    // messages as a failed write.
    const kb::recovery::VolumeRestorePlan plan = kb::recovery::PlanVolumeRestore(disk, *row, m_tablesListed);
    if (!plan.refusal.Succeeded()) {
        ShowTableChangeFailure(plan.refusal);
        return;
    }
    // The confirmation names the entry and the type that will be written, so the user can check them first.
    const QString entry = QString::fromStdString(
        kb::recovery::RestorePlanText(plan, row->startSector, kb::recovery::Language::Chinese, {}));
    const QMessageBox::StandardButton answer = Prompts().Warning(
        this, tr("完成"),
        entry + tr(",重启后您会看见多出一块BitLocker分区,如果您的分区有丢失,请点击<还原分区表>按钮,选择备份的文件来恢复") +
            QString::fromStdString(kb::recovery::RestoreWarningsText(plan, kb::recovery::Language::Chinese)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button, so pressing Enter writes nothing.
    if (answer != QMessageBox::Yes)
        return;

    PromptedBackup backup(this);
    const kb::recovery::TableChangeOutcome outcome = kb::recovery::CarryOutVolumeRestore(disk, plan, backup);
    // Shows nothing on success; a failed backup step also gets the short message below, which
    // names the kind of table.
    ShowTableChangeFailure(outcome);
    if (outcome.failedStep == TableChangeStep::ChooseBackup || outcome.failedStep == TableChangeStep::WriteBackup)
        Prompts().Warning(this, tr("错误"), plan.gpt ? tr("备份GPT分区表错误") : tr("备份MBR错误"));
    if (!outcome.Succeeded())
        return;
    ListAgainAfterOwnWrite();
    Prompts().Warning(this, tr("完成"),
                      (plan.gpt ? tr("导入GPT分区表完成") : tr("导入MBR完成")) + ":" + QString("HD%1").arg(m_nCurrentDisk) +
                          RereadNote(outcome));
}
