// The window's record of its scans, kept in the user's cache folder (one file per disk), so that a
// scan stopped or cut short by a closed window, a crash or a power loss can go on where it was.
#include "app/mainwindow.h"

#include "recovery/resume_text.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

std::string MainWindow::ScanRecordPath(kb::recovery::ScanRecord* disk) const
{
    *disk = kb::recovery::ScanRecord();
    const std::string name = m_strDiskPath.toLocal8Bit().toStdString();
    if (!IsDiskSelected() || !kb::recovery::DescribeScannedDisk(name, disk) ||
        disk->identity.kind == kb::platform::FileKind::Other)
        return std::string();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/scans";
    return QFile::encodeName(folder).toStdString() + "/" +
           kb::recovery::ScanRecordFileName(disk->identity, kb::recovery::DiskSerialNumber(name));
}

kb::recovery::ScanRecord MainWindow::ScanRecordNow(ScanOutcome outcome) const
{
    const CBitLockerPartitionScanner& scanner = m_scanSession.Scanner();
    // The position before the finds: every volume before it is among them.
    const DWORDLONG processed = scanner.ProcessedBytes();
    return kb::recovery::RecordOfProgress(m_scanBegun, outcome, processed, scanner.TotalBytes(),
                                          scanner.UnreadRanges(), m_scanSession.Finds());
}

void MainWindow::KeepScanRecord(const kb::recovery::ScanRecord& record, ScanOutcome outcome)
{
    if (m_scanRecordPath.empty())
        return;
    // A record that cannot be written only means that this scan cannot be continued later; the
    // scan itself goes on.
    const QString path = QFile::decodeName(m_scanRecordPath.c_str());
    if (outcome == ScanOutcome::Completed)
        QFile::remove(path);
    else if (QDir().mkpath(QFileInfo(path).path()))
        kb::recovery::SaveScanRecord(m_scanRecordPath, record);
}

void MainWindow::OfferScanContinue()
{
    m_scanToContinue.reset();
    kb::recovery::ScanRecord disk;
    const std::string path = ScanRecordPath(&disk);
    if (!path.empty()) {
        std::optional<kb::recovery::ScanRecord> saved = kb::recovery::LoadScanRecord(path);
        if (saved && kb::recovery::ContinuesOnDisk(*saved, disk))
            m_scanToContinue = std::move(saved);
    }
    ui->pushButton_ScanContinue->setEnabled(m_scanToContinue && ui->comboBox_HardDiskList->isEnabled());
    ui->pushButton_ScanContinue->setToolTip(
        m_scanToContinue ? QString::fromStdString(kb::recovery::FillText(
                               kb::recovery::ResumeNoteText(kb::recovery::ResumeNote::ScanContinueHint)->chinese,
                               {std::to_string(m_scanToContinue->position), std::to_string(m_scanToContinue->end),
                                std::to_string(m_scanToContinue->rows.size())}))
                         : QString());
}
