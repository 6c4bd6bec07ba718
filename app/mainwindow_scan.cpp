#include "app/mainwindow.h"

#include "prompts/user_prompts.h"
#include "recovery/scan_report.h"
#include "scan/scan_progress_text.h"
#include "ui_mainwindow.h"

#include <QtConcurrent>
#include <algorithm>

namespace {

constexpr int kScanTickMs = 50;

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
    if (m_scanner.IsRunning()) {
        m_scanner.Stop();
        return;
    }
    // Launched but not yet running: a second launch would reopen the device under the queued
    // task, so the press is kept as a stop request for the moment the scan starts.
    if (m_bAwaitingStart) {
        m_bStopPending = true;
        return;
    }
    // The previous task has announced its end and is only returning; let it finish before the
    // device is reopened.
    m_futureScan.waitForFinished();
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
    if (!m_scanner.Open(m_strDiskPath.toLocal8Bit().constData(), true)) {
        Prompts().Warning(this, tr("警告"), tr("打开硬盘错误"));
        return false;
    }
    EnableControls(false);
    ui->pushButton_Scan->setText(tr("停止扫描"));
    m_scanThroughput.Reset();
    m_scanClock.start();
    m_bStopPending = false;
    m_bAwaitingStart = true;
    m_ullScanStartSector = start;
    m_nRowsBeforeScan = ui->tableWidget->rowCount();
    m_nScanFinds = 0;
    m_futureScan = QtConcurrent::run(&m_scanner, &CBitLockerPartitionScanner::ScanRange, start, end - start);
    return true;
}

void MainWindow::SlotIsStart()
{
    m_bAwaitingStart = false;
    m_timerScan.start(kScanTickMs);
    if (m_bStopPending)
        m_scanner.Stop();
}

void MainWindow::SlotScanning()
{
    const DWORDLONG total = m_scanner.TotalBytes();
    if (total == 0)
        return;
    // A count past the total (a volume reaching past the range's end) is shown as the total.
    const DWORDLONG processed = std::min(m_scanner.ProcessedBytes(), total);
    m_scanThroughput.Add(static_cast<std::uint64_t>(m_scanClock.elapsed()), processed);
    const ScanTick tick = MakeScanTick(processed, total, m_scanThroughput);
    ui->label_ScanSpeed->setText(tick.speedText);
    ui->label_Show->setText(tick.sizeText);
    ui->progressBar->setValue(tick.progress);
}

void MainWindow::SlotIsStop()
{
    m_timerScan.stop();
    m_bStopPending = false;
    m_bAwaitingStart = false;
    EnableControls(true);
    ui->label_Show->setText(QString());
    ui->label_ScanSpeed->setText(QString());
    ui->progressBar->setValue(0);
    ui->pushButton_Scan->setText(tr("开始扫描"));

    // The report's words are shared with the command line; the window adds whether this scan found
    // volumes (rows listed from the partition table were there before) and lists at most five
    // unread ranges, so that the user can scan them again by those numbers.
    using kb::recovery::Language;
    const kb::recovery::ScanReport report =
        kb::recovery::MakeScanReport(m_scanner.LastOutcome(), m_ullScanStartSector, m_scanner.ProcessedBytes(),
                                     m_scanner.TotalBytes(), m_scanner.UnreadRanges());
    const kb::recovery::ScanOutcomeText* words = kb::recovery::ScanOutcomeTextFor(report.outcome);
    const bool foundVolumes = ui->tableWidget->rowCount() != m_nRowsBeforeScan;
    // A repeat scan finds what is listed already: that is a find, not "nothing found".
    const bool foundListedOnly = !foundVolumes && m_nScanFinds > 0;
    const char* text = report.outcome != ScanOutcome::Completed ? words->text.chinese
                       : foundVolumes                          ? kb::recovery::kScanFoundVolumesChinese
                       : foundListedOnly                       ? kb::recovery::kScanFoundListedVolumesChinese
                                                               : words->text.chinese;
    QString shown = QString::fromStdString(kb::recovery::FillText(
        text, {foundListedOnly ? std::to_string(m_nScanFinds) : std::string(), std::to_string(report.stopSector)}));
    const std::string unread = kb::recovery::UnreadSummaryText(report, Language::Chinese, 5);
    if (!unread.empty())
        shown += "\n" + QString::fromStdString(unread);
    Prompts().Warning(this, tr(words->title), shown);
}
