#include "app/mainwindow.h"

#include "prompts/user_prompts.h"
#include "recovery/scan_report.h"
#include "scan/scan_progress_text.h"
#include "ui_mainwindow.h"

namespace {

// The spin box's text as an unsigned decimal number; text that does not convert gives 0.
DWORDLONG SectorFromText(const QString& text)
{
    bool ok = false;
    const DWORDLONG value = text.toULongLong(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

void MainWindow::on_pushButton_Scan_clicked()
{
    // Also a scan launched but not yet running: the stop is honoured as it starts.
    if (m_scanSession.IsScanning()) {
        m_scanSession.Stop();
        return;
    }
    StartScan();
}

bool MainWindow::StartScan()
{
    if (!IsDiskSelected()) {
        Prompts().Warning(this, tr("警告"), tr("请选择一个磁盘"));
        return false;
    }
    const DWORDLONG start = SectorFromText(ui->spinBox_SectorStart->text());
    const DWORDLONG end = SectorFromText(ui->spinBox_SectorEnd->text());
    if (start >= end || end > m_vecDiskSectors[static_cast<std::size_t>(m_nCurrentDisk)]) {
        Prompts().Warning(this, tr("警告"), tr("扇区值设置错误"));
        return false;
    }
    return LaunchScan(start, end, nullptr);
}

void MainWindow::on_pushButton_ScanContinue_clicked()
{
    if (m_scanSession.IsScanning() || !m_scanToContinue)
        return;
    const kb::recovery::ScanRecord earlier = *m_scanToContinue;
    ui->spinBox_SectorStart->setValue(earlier.start);
    ui->spinBox_SectorEnd->setValue(earlier.end);
    LaunchScan(earlier.start, earlier.end, &earlier);
}

bool MainWindow::LaunchScan(DWORDLONG start, DWORDLONG end, const kb::recovery::ScanRecord* earlier)
{
    if (!m_scanSession.Open(m_strDiskPath.toLocal8Bit().toStdString())) {
        Prompts().Warning(this, tr("警告"), tr("打开硬盘错误"));
        return false;
    }
    m_scanRecordPath = ScanRecordPath(&m_scanBegun);
    m_scanBegun.start = start;
    m_scanBegun.end = end;
    m_scanBegun.position = start;
    if (earlier != nullptr) {
        m_scanBegun.position = earlier->position;
        m_scanBegun.rows = earlier->rows;
        m_scanBegun.unread = earlier->unread;
    }
    EnableControls(false);
    ui->pushButton_Scan->setText(tr("停止扫描"));
    m_nRowsBeforeScan = ui->tableWidget->rowCount();
    // What the scan found before it stopped counts among this scan's finds.
    for (const kb::recovery::ResultRow& row : m_scanBegun.rows)
        if (m_rows.AddIfNew(row))
            ShowRow(row);
    // At once, so that a scan started afresh replaces the record of an earlier one.
    KeepScanRecord(m_scanBegun, ScanOutcome::Stopped);
    m_scanRecordSaved.start();
    m_scanSession.Start(m_scanBegun.position, end - m_scanBegun.position);
    return true;
}

// The scan has begun: its progress is shown at once rather than at the first tick.
void MainWindow::SlotIsStart() { SlotScanning(); }

void MainWindow::SlotScanning()
{
    const std::optional<ScanTick> tick = m_scanSession.Tick();
    if (!tick)
        return;
    ui->label_ScanSpeed->setText(tick->speedText);
    ui->label_Show->setText(tick->sizeText);
    ui->progressBar->setValue(tick->progress);
    if (m_scanSession.IsScanning() && m_scanRecordSaved.elapsed() >= kb::recovery::kScanRecordIntervalMs) {
        KeepScanRecord(ScanRecordNow(ScanOutcome::Stopped), ScanOutcome::Stopped);
        m_scanRecordSaved.start();
    }
}

void MainWindow::SlotIsStop()
{
    EnableControls(true);
    ui->label_Show->setText(QString());
    ui->label_ScanSpeed->setText(QString());
    ui->progressBar->setValue(0);
    ui->pushButton_Scan->setText(tr("开始扫描"));

    // The report's words are shared with the command line; the window adds whether this scan found
    // volumes (rows listed from the partition table were there before) and lists at most five
    // unread ranges, so that the user can scan them again by those numbers.
    using kb::recovery::Language;
    const ScanOutcome outcome = m_scanSession.Scanner().LastOutcome();
    const kb::recovery::ScanRecord ended = ScanRecordNow(outcome);
    KeepScanRecord(ended, outcome);
    OfferScanContinue();
    const kb::recovery::ScanReport report = kb::recovery::ReportOfRecord(outcome, ended);
    const kb::recovery::ScanOutcomeText* words = kb::recovery::ScanOutcomeTextFor(report.outcome);
    const bool foundVolumes = ui->tableWidget->rowCount() != m_nRowsBeforeScan;
    // A repeat scan finds what is listed already: that is a find, not "nothing found".
    const std::size_t finds = ended.rows.size();
    const bool foundListedOnly = !foundVolumes && finds > 0;
    const char* text = report.outcome != ScanOutcome::Completed ? words->text.chinese
                       : foundVolumes                          ? kb::recovery::kScanFoundVolumesChinese
                       : foundListedOnly                       ? kb::recovery::kScanFoundListedVolumesChinese
                                                               : words->text.chinese;
    QString shown = QString::fromStdString(kb::recovery::FillText(
        text, {foundListedOnly ? std::to_string(finds) : std::string(), std::to_string(report.stopSector)}));
    const std::string unread = kb::recovery::UnreadSummaryText(report, Language::Chinese, 5);
    if (!unread.empty())
        shown += "\n" + QString::fromStdString(unread);
    Prompts().Warning(this, tr(words->title), shown);
}
