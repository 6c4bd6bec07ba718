#include "app/mainwindow.h"

#include "app/prompted_backup.h"
#include "partition/gpt_guid.h"
#include "partition/gpt_layout.h"
#include "partition/gpt_reader.h"
#include "partition/mbr_layout.h"
#include "platform/last_error.h"
#include "prompts/user_prompts.h"
#include "recovery/partition_table_change.h"
#include "recovery/table_change_text.h"
#include "ui_mainwindow.h"

namespace {

// One line per partition entry of an MBR: its type, start sector and sector count.
QString MbrEntriesText(const BYTE* mbr)
{
    QStringList lines;
    for (int i = 0; i < kb::mbr::kEntryCount; ++i) {
        const BYTE* entry = kb::mbr::EntryAt(mbr, i);
        const BYTE type = entry[kb::mbr::kEntryType];
        if (type == 0) {
            lines << MainWindow::tr("分区%1:空").arg(i + 1);
            continue;
        }
        lines << MainWindow::tr("分区%1:类型0x%2,起始扇区%3,扇区数%4%5")
                     .arg(i + 1)
                     .arg(QString::number(type, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                     .arg(kb::Le32(entry + kb::mbr::kEntryFirstSector))
                     .arg(kb::Le32(entry + kb::mbr::kEntrySectorCount))
                     .arg(entry[kb::mbr::kEntryBootIndicator] == 0x80 ? MainWindow::tr(",活动") : QString());
    }
    return lines.join(QLatin1Char('\n'));
}

// One line per used entry of the primary GPT a backup file holds, as the MBR confirmation lists
// its four entries, so that the user sees what is about to come back before it is written.
QString GptEntriesText(const std::vector<std::uint8_t>& file, std::uint64_t diskSectors)
{
    constexpr std::size_t kSector = 512;
    kb::gpt::Header header;
    const std::size_t primaryBytes = kb::gpt::kPrimaryAreaSectors * kSector;
    const bool whole = file.size() >= primaryBytes &&
                       kb::gpt::ParseHeader(file.data() + kSector, 1, diskSectors, &header) == kb::gpt::CopyProblem::None &&
                       header.entryArrayLba >= 2 &&
                       header.entryArrayLba * kSector + header.EntryArrayBytes() <= primaryBytes &&
                       kb::gpt::CheckEntryArray(header, file.data() + header.entryArrayLba * kSector) ==
                           kb::gpt::CopyProblem::None;
    if (!whole)
        return MainWindow::tr("(无法读出该文件中主GPT分区表的分区项)");
    QStringList lines;
    for (const kb::gpt::Entry& entry : kb::gpt::ParseEntries(header, file.data() + header.entryArrayLba * kSector))
        lines << MainWindow::tr("分区%1:%2,起始扇区%3,扇区数%4")
                     .arg(entry.slot + 1)
                     .arg(entry.typeGuid == kb::gpt::kBasicDataType
                              ? MainWindow::tr("基本数据分区")
                              : QString::fromStdString(kb::gpt::GuidText(entry.typeGuid)))
                     .arg(entry.firstLba)
                     .arg(entry.lastLba - entry.firstLba + 1);
    if (lines.isEmpty())
        return MainWindow::tr("(没有分区)");
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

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
    kb::recovery::TableFile file;
    const kb::recovery::TableChangeOutcome read = kb::recovery::ReadTableFile(path.toLocal8Bit().toStdString(), &file);
    if (!read.Succeeded()) {
        ShowTableChangeFailure(read);
        return;
    }
    // Nothing is written blind: the user sees the four entries (or that both GPT areas are
    // restored) and where the present tables will be kept, and decides.
    const std::string safetyCopy = kb::recovery::SafetyCopyPath(path.toLocal8Bit().toStdString(), file.gpt);
    const QString safetyCopyText = QString::fromLocal8Bit(safetyCopy.c_str());
    const QString what =
        file.gpt ? tr("将把该文件中的GPT分区表(磁盘开头34个扇区和末尾33个扇区)写入磁盘:") + "\n" +
                       GptEntriesText(file.bytes, m_vecDiskSectors[static_cast<std::size_t>(m_nCurrentDisk)])
                 : tr("将把该文件中的分区表写入磁盘的0扇区:") + "\n" + MbrEntriesText(file.bytes.data());
    // A file that does not fit this disk as it is now (a plain MBR over a GPT, partitions past the
    // disk's end) is written only if the user still wants it after being told.
    const kb::recovery::TableChangeOutcome fits = kb::recovery::CheckTableFileFitsDisk(file, m_tablesListed);
    const QString warning =
        fits.Succeeded() ? QString()
                         : "\n" + tr("注意:") +
                               QString::fromStdString(kb::recovery::TableChangeText(fits, kb::recovery::Language::Chinese, {})) +
                               tr("。");
    const QMessageBox::StandardButton answer = Prompts().Warning(
        this, tr("警告"),
        what + warning + "\n" + (file.gpt ? tr("写入前,磁盘现在的GPT分区表将备份到") : tr("写入前,磁盘现在的0扇区将备份到")) + ":" +
            safetyCopyText + "\n" + tr("是否继续?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const kb::recovery::TableChangeOutcome outcome = kb::recovery::WriteTableFileAfterSafetyCopy(
        m_strDiskPath.toLocal8Bit().toStdString(), file, safetyCopy, m_tablesListed);
    if (outcome.Succeeded()) {
        ListAgainAfterOwnWrite();
        Prompts().Warning(this, tr("完成"),
                          (file.gpt ? tr("导入GPT分区表完成") : tr("导入MBR完成")) + ":" + path + "\n" +
                              (file.gpt ? tr("原GPT分区表已备份到") : tr("原0扇区已备份到")) + ":" + safetyCopyText +
                              RereadNote(outcome));
    } else
        ShowTableChangeFailure(outcome);
}

QString MainWindow::RereadNote(const kb::recovery::TableChangeOutcome& outcome)
{
    const std::string text = kb::recovery::RereadText(outcome, kb::recovery::Language::Chinese,
                                                      {std::string(), std::string(),
                                                       std::to_string(kb::platform::WindowsErrorFromErrno(outcome.rereadErrorNumber))});
    return text.empty() ? QString() : "\n" + QString::fromStdString(text);
}

void MainWindow::ShowTableChangeFailure(const kb::recovery::TableChangeOutcome& outcome)
{
    // The window names neither the disk nor the file in these messages; the error is shown by its
    // Windows number, as the window's other messages show it.
    const std::string errorShown = std::to_string(kb::platform::WindowsErrorFromErrno(outcome.errorNumber));
    const std::string text = kb::recovery::TableChangeText(outcome, kb::recovery::Language::Chinese,
                                                           {std::string(), std::string(), errorShown});
    if (!text.empty())
        Prompts().Warning(this, tr("错误"), QString::fromStdString(text));
}
