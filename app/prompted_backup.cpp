#include "app/prompted_backup.h"

#include "app/mainwindow.h"
#include "prompts/user_prompts.h"

#include <QDir>
#include <QFileInfo>

namespace {

// "x.mbr" -> the first of "x (1).mbr", "x (2).mbr", ... that does not exist.
QString FreeNameBeside(const QString& taken)
{
    const QFileInfo info(taken);
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    const QString stem = info.dir().filePath(info.completeBaseName());
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

}  // namespace

std::string PromptedBackup::Choose(const std::string& proposedName)
{
    QString proposed = QString::fromLocal8Bit(proposedName.c_str());
    for (;;) {
        m_strChosen = Prompts().GetSaveFileName(m_pParent, QString(), proposed, QString());
        if (m_strChosen.isEmpty() || !QFileInfo::exists(m_strChosen))
            return m_strChosen.toLocal8Bit().toStdString();
        // A backup may be the only good copy of a table: it is never replaced, not even after
        // the file dialog's own question. A free name beside it is offered instead.
        Prompts().Warning(m_pParent, MainWindow::tr("警告"),
                          MainWindow::tr("该文件已存在,备份不会覆盖它(它可能是分区表唯一完好的副本),请另选文件名") + ":" +
                              m_strChosen);
        proposed = FreeNameBeside(m_strChosen);
    }
}

void PromptedBackup::Saved(const std::string&, bool gpt)
{
    Prompts().Warning(m_pParent, MainWindow::tr("完成"), (gpt ? MainWindow::tr("备份GPT分区表完成") : MainWindow::tr("备份MBR完成")) + ":" + m_strChosen);
}
