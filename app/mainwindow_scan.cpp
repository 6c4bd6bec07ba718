#include "app/mainwindow.h"

#include "prompts/user_prompts.h"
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

// What the scan could not read, for its closing message: how many sectors and the first ranges
// as start sector and count, so that the user can scan them again by those numbers. Empty for a
// scan that read everything.
QString UnreadSummary(const std::vector<kb::salvage::ByteRange>& ranges)
{
    constexpr std::size_t kRangesShown = 5;
    DWORDLONG sectors = 0;
    QStringList shown;
    for (const kb::salvage::ByteRange& range : ranges) {
        const DWORDLONG count = (range.length + kSectorSize - 1) / kSectorSize;
        sectors += count;
        if (shown.size() < static_cast<int>(kRangesShown))
            shown << MainWindow::tr("扇区 %1 起 %2 个").arg(range.offset / kSectorSize).arg(count);
    }
    if (ranges.empty())
        return {};
    if (ranges.size() > kRangesShown)
        shown << MainWindow::tr("等共 %1 段").arg(ranges.size());
    return "\n" + MainWindow::tr("有 %1 个扇区无法读取,已跳过:%2").arg(sectors).arg(shown.join(MainWindow::tr(";")));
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

    // A scan that could not read its whole range says so and where, instead of reporting the
    // range as searched; one that went past unreadable sectors lists them.
    const QString unread = UnreadSummary(m_scanner.UnreadRanges());
    switch (m_scanner.LastOutcome()) {
    case ScanOutcome::BufferUnavailable:
        Prompts().Warning(this, tr("错误"), tr("内存不足,无法开始扫描"));
        return;
    case ScanOutcome::ReadFailed:
    case ScanOutcome::DeviceEnded:
        Prompts().Warning(this, tr("错误"),
                          tr("读取磁盘出错,扫描未完成") + ":" + QString::number(m_ullScanStartSector + m_scanner.ProcessedBytes() / kSectorSize) + unread);
        return;
    case ScanOutcome::Stopped:
        // Where the scan stopped, so that the user can go on from there: the first sector of the
        // range not examined.
        Prompts().Warning(this, tr("完成"),
                          tr("扫描已停止于扇区 %1")
                              .arg(m_ullScanStartSector + std::min(m_scanner.ProcessedBytes(), m_scanner.TotalBytes()) / kSectorSize) + unread);
        return;
    default:
        break;
    }
    // Only what this scan added counts: rows listed from the partition table were there before.
    // A repeat scan finds what is listed already: that is a find, not "nothing found".
    if (ui->tableWidget->rowCount() == m_nRowsBeforeScan && m_nScanFinds > 0)
        Prompts().Warning(this, tr("完成"), tr("扫描到%1个BitLocker分区,均已在列表中").arg(m_nScanFinds) + unread);
    else if (ui->tableWidget->rowCount() == m_nRowsBeforeScan)
        Prompts().Warning(this, tr("完成"), tr("未扫描到BitLocker分区") + unread);
    else
        Prompts().Warning(this, tr("完成"),
                          tr("已扫描到BitLocker分区,您可以通过点击<恢复Bitlocker分区>按钮来恢复它;或者点击<Bitlocker分区解密>,通过密钥将分区解密为镜像文件") + unread);
}
