#include "app/prompted_backup.h"

#include "app/mainwindow.h"
#include "prompts/user_prompts.h"

std::string PromptedBackup::Choose(const std::string& proposedName)
{
    m_strChosen = Prompts().GetSaveFileName(m_pParent, QString(), QString::fromLocal8Bit(proposedName.c_str()), QString());
    return m_strChosen.toLocal8Bit().toStdString();
}

void PromptedBackup::Saved(const std::string&)
{
    Prompts().Warning(m_pParent, MainWindow::tr("完成"), (m_bGpt ? MainWindow::tr("备份GPT分区表完成") : MainWindow::tr("备份MBR完成")) + ":" + m_strChosen);
}
