#include "dialogs/cbitlockerdecrypt.h"

#include "decrypt/cdecryptworker.h"
#include "dialogs/volume_browser.h"
#include "prompts/user_prompts.h"
#include "bitlocker/disk_library.h"
#include "recovery/volume_info_reading.h"
#include "recovery/volume_info_text.h"
#include "recovery/decrypt_outcome.h"
#include "recovery/key_text.h"
#include "recovery/output_checks.h"
#include "recovery/resume_text.h"
#include "platform/disk_namespace.h"
#include "recovery/disk_enumeration.h"
#include "recovery/partition_listing.h"
#include "widgets/results_row_text.h"
#include "platform/file_source.h"
#include "widgets/sector_spin_box.h"
#include "scan/scan_progress_text.h"
#include "ui_cbitlockerdecrypt.h"
#include "widgets/disk_item_text.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <iterator>

namespace {

constexpr int kSpinBoxMaximum = 2147483647;
constexpr int kProgressMaximum = 10000;  // the bar counts in hundredths of a percent
constexpr int kProgressPollMilliseconds = 50;
// The save dialog appends ".img" to a name without it; an image to decrypt from may carry any of
// the names imaging tools give it, or none.
const char* const kImageFilter = "Image File(*.img)";
const char* const kSourceImageFilter = "镜像文件 (*.img *.dd *.raw *.bin);;所有文件 (*)";

}  // namespace

CBitlockerDecrypt::CBitlockerDecrypt(CDecryptWorker* worker, QWidget* parent)
    : QDialog(parent), ui(new Ui::CBitlockerDecrypt), m_pDecryptWorker(worker)
{
    ui->setupUi(this);
    ui->spinBox_Size->setMaximum(kSpinBoxMaximum);
    // The user never sees or edits the start sector or the size: the start sector comes from
    // ResetDialog, the size stays 0 (let the library find it).
    ui->label_StartSector->hide();
    ui->label_Size->hide();
    ui->spinBox_StartSector->hide();
    ui->spinBox_Size->hide();
    // The volume line never widens the window: its text is fitted to the width it is given.
    ui->label_Volume->setSizePolicy(QSizePolicy::Ignored, ui->label_Volume->sizePolicy().verticalPolicy());
    // The form opened on its own (not for a found volume) lets the user pick a BitLocker partition
    // of the chosen disk or image, or type the start sector of a volume on it.
    m_pVolumeChoice = new QComboBox(this);
    m_pVolumeChoice->setObjectName(QStringLiteral("comboBox_Volume"));
    m_pVolumeChoiceLabel = new QLabel(tr("解密分区"), this);
    ui->horizontalLayout_5->insertWidget(0, m_pVolumeChoiceLabel);
    ui->horizontalLayout_5->insertWidget(1, m_pVolumeChoice, 1);
    m_pVolumeChoice->hide();
    m_pVolumeChoiceLabel->hide();
    connect(m_pVolumeChoice, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        ui->spinBox_StartSector->setValue(m_pVolumeChoice->itemData(index).toULongLong());
    });
    connect(ui->spinBox_StartSector, &SectorSpinBox::valueChanged, this, &CBitlockerDecrypt::ShowVolume);
    // The volume line follows the source, however it is chosen.
    connect(ui->lineEdit_DecryptPath, &QLineEdit::textChanged, this, [this] {
        ListVolumesOfSource();
        ShowVolume();
    });
    // Browsing the volume's files: a button beside the decryption's, and a line saying where
    // they are mounted.
    m_pBrowser = new CVolumeBrowser(this);
    m_pBrowseButton = new QPushButton(tr("浏览文件"), this);
    m_pBrowseButton->setObjectName(QStringLiteral("pushButton_Browse"));
    ui->horizontalLayout_6->insertWidget(1, m_pBrowseButton);
    m_pMountedLabel = new QLabel(this);
    m_pMountedLabel->setObjectName(QStringLiteral("label_Mounted"));
    m_pMountedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->verticalLayout->addWidget(m_pMountedLabel);
    m_pMountedLabel->hide();
    connect(m_pBrowseButton, &QPushButton::clicked, this, &CBitlockerDecrypt::BrowseOrUnmount);
    connect(m_pBrowser, &CVolumeBrowser::SignalMountEnded, this, &CBitlockerDecrypt::ShowMountEnded);
    // Enter in a field must never press a chooser: no button is pressed by Enter but through the
    // key field, where it starts the decryption (never stops one).
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(ui->lineEdit_DecryptKey, &QLineEdit::returnPressed, this, &CBitlockerDecrypt::StartFromKeyField);
    // A key file or folder instead of a typed key: chosen with a button or dropped on the form,
    // and what it holds is shown before anything is decrypted. Typing a key goes back to it.
    m_pKeyFileButton = new QPushButton(tr("从文件读取密钥…"), this);
    m_pKeyFileButton->setObjectName(QStringLiteral("pushButton_KeyFile"));
    m_pKeyFolderButton = new QPushButton(tr("在文件夹中查找密钥…"), this);
    m_pKeyFolderButton->setObjectName(QStringLiteral("pushButton_KeyFolder"));
    // They and the show button sit on a row of their own under the key field, which keeps the
    // whole width, so that all 55 characters of a recovery password are seen at the window's
    // smallest size; the row starts where the field starts, the show button stays at the right.
    auto* keyButtonRow = new QHBoxLayout;
    keyButtonRow->addSpacing(ui->label_4->sizeHint().width() + std::max(0, ui->horizontalLayout_4->spacing()));
    for (QPushButton* button : {m_pKeyFileButton, m_pKeyFolderButton}) {
        button->setAutoDefault(false);
        keyButtonRow->addWidget(button);
    }
    keyButtonRow->addStretch();
    ui->horizontalLayout_4->removeWidget(ui->pushButton_ShowKey);
    keyButtonRow->addWidget(ui->pushButton_ShowKey);
    ui->verticalLayout->insertLayout(ui->verticalLayout->indexOf(ui->horizontalLayout_4) + 1, keyButtonRow);
    m_pKeysFound = new QLabel(this);
    m_pKeysFound->setObjectName(QStringLiteral("label_KeysFound"));
    m_pKeysFound->setWordWrap(true);
    m_pKeysFound->hide();
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->label_KeyHint) + 1, m_pKeysFound);
    connect(m_pKeyFileButton, &QPushButton::clicked, this, &CBitlockerDecrypt::ChooseKeyFile);
    connect(m_pKeyFolderButton, &QPushButton::clicked, this, &CBitlockerDecrypt::ChooseKeyFolder);
    connect(ui->lineEdit_DecryptKey, &QLineEdit::textEdited, this, [this] { UseKeySource({}, {}); });
    setAcceptDrops(true);
    // Top to bottom, left to right, as the form reads.
    QWidget* const tabOrder[] = {ui->lineEdit_DecryptPath,     ui->pushButton_FromImage, ui->comboBox_HardDiskList,
                                 ui->pushButton_RefreshList,   ui->lineEdit_ExportImagePath, ui->pushButton_View,
                                 ui->lineEdit_DecryptKey,      ui->pushButton_ShowKey,   m_pBrowseButton,
                                 ui->pushButton_Decrypt};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    ShowVolume();
}

CBitlockerDecrypt::~CBitlockerDecrypt()
{
    m_pDecryptWorker->StopDecrypt();
    m_pBrowser->Unmount(true);
    delete ui;
}

void CBitlockerDecrypt::ResetDialog(const QString& path, DWORDLONG startSector, DWORDLONG metadataPosition)
{
    m_strResetSource = path;
    m_ullMetadataPosition = metadataPosition;
    m_bEnterBrowses = false;
    m_bChooseVolume = path.isEmpty();
    for (QWidget* chooser : {static_cast<QWidget*>(m_pVolumeChoiceLabel), static_cast<QWidget*>(m_pVolumeChoice),
                             static_cast<QWidget*>(ui->label_StartSector),
                             static_cast<QWidget*>(ui->spinBox_StartSector)})
        chooser->setVisible(m_bChooseVolume);
    m_pVolumeChoice->clear();
    {
        const QSignalBlocker quiet(ui->spinBox_StartSector);
        ui->spinBox_StartSector->setValue(startSector);
    }
    ui->lineEdit_DecryptKey->clear();
    ui->pushButton_ShowKey->setChecked(false);
    UseKeySource({}, {});
    {
        // The volume line is shown once below, after the start sector too is in place: the
        // source's own signal would read the volume a second time.
        const QSignalBlocker quiet(ui->lineEdit_DecryptPath);
        ui->lineEdit_DecryptPath->setText(path);
    }
    ui->lineEdit_ExportImagePath->clear();
    ui->comboBox_HardDiskList->clear();
    ui->progressBar_Decrypt->setValue(0);
    ui->label_Progress->clear();
    ShowVolume();
    RefreshDiskList();
    // Opened for a chosen volume, the key is what is left to type; a source typed over by
    // mistake would lose the volume.
    (path.isEmpty() ? ui->lineEdit_DecryptPath : ui->lineEdit_DecryptKey)->setFocus();
}

void CBitlockerDecrypt::StartFromKeyField()
{
    if (m_bEnterBrowses) {
        if (!m_pBrowser->IsBusy() && !m_pBrowser->IsMounted())
            BrowseOrUnmount();
        return;
    }
    if (m_runState == RunState::Idle && !m_pDecryptWorker->IsRunning())
        BeginDecrypt();
}

void CBitlockerDecrypt::ListVolumesOfSource()
{
    if (!m_bChooseVolume)
        return;
    m_pVolumeChoice->clear();
    const std::string source = ui->lineEdit_DecryptPath->text().toLocal8Bit().toStdString();
    // Only a disk or an image file is listed: a named pipe or a folder would block or mislead.
    kb::platform::SourceOpenError error;
    if (source.empty() || !kb::platform::FileSource::Open(source, &error)) {
        ui->spinBox_StartSector->setValue(0);
        return;
    }
    m_pVolumeChoice->addItem(tr("整个磁盘或镜像(扇区0)"), qulonglong{0});
    int bitLockerItem = -1;
    int bitLockerCount = 0;
    for (const kb::recovery::ResultRow& row : kb::recovery::ListPartitions(source).Rows()) {
        if (!kb::recovery::HasBitLockerMark(row.type))
            continue;
        m_pVolumeChoice->addItem(tr("起始扇区%1 %2 %3")
                                     .arg(row.startSector)
                                     .arg(FormatPartitionSize(row.sizeBytes))
                                     .arg(PartitionTypeText(row.type)),
                                 qulonglong{row.startSector});
        bitLockerItem = m_pVolumeChoice->count() - 1;
        ++bitLockerCount;
    }
    // The one BitLocker partition of a disk is the one meant; with several the user picks.
    const int chosen = bitLockerCount == 1 ? bitLockerItem : 0;
    m_pVolumeChoice->setCurrentIndex(chosen);
    ui->spinBox_StartSector->setValue(m_pVolumeChoice->itemData(chosen).toULongLong());
}

void CBitlockerDecrypt::ShowSourceDisk()
{
    // The list shows the disk the source names, and no disk for an image file.
    static const QRegularExpression kDiskName(QStringLiteral(R"(^\\\\\.\\PHYSICALDRIVE(\d+)$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kDiskName.match(ui->lineEdit_DecryptPath->text());
    bool number = false;
    const int disk = match.hasMatch() ? match.captured(1).toInt(&number) : -1;
    const QSignalBlocker quiet(ui->comboBox_HardDiskList);
    ui->comboBox_HardDiskList->setCurrentIndex(number && disk < ui->comboBox_HardDiskList->count() ? disk : -1);
}

void CBitlockerDecrypt::ShowVolume()
{
    ShowSourceDisk();
    const QString source = ui->lineEdit_DecryptPath->text();
    const std::optional<kb::bitlocker::VolumeInfo> info = ChosenVolumeInfo();
    ui->label_KeyHint->setVisible(info && kb::bitlocker::HasProtector(info->protectors,
                                                                      kb::bitlocker::ProtectorKind::ClearKey));
    QStringList summary;
    if (info)
        for (const std::string& line : kb::recovery::VolumeSummaryLines(*info, kb::recovery::Language::Chinese))
            summary << QString::fromStdString(line);
    ui->label_VolumeInfo->setText(summary.join(QLatin1Char('\n')));
    ui->label_VolumeInfo->setVisible(info.has_value());
    // Said before anything is typed: no key the form takes opens a volume protected only by a TPM,
    // a smart card or the like.
    const bool noTypedKey = info && !kb::recovery::HasUsableProtector(*info);
    ui->label_KeyWarning->setText(noTypedKey ? QString::fromUtf8(kb::recovery::kNoUsableProtectorText.chinese) : QString());
    ui->label_KeyWarning->setVisible(noTypedKey);
    m_strVolumeLine = source.isEmpty() ? tr("解密对象:未选择")
                                       : tr("解密对象:") + source + tr(",起始扇区:") +
                                             QString::number(ui->spinBox_StartSector->value());
    FitVolumeLine();
}

void CBitlockerDecrypt::FitVolumeLine()
{
    // A long path is shortened in its middle, where the whole of it is least needed, rather
    // than widening the window or losing its end; the tooltip has all of it.
    QLabel* line = ui->label_Volume;
    line->setToolTip(m_strVolumeLine);
    const QFontMetrics metrics(line->font());
    const bool fits = !line->isVisible() || metrics.horizontalAdvance(m_strVolumeLine) <= line->width();
    line->setText(fits ? m_strVolumeLine : metrics.elidedText(m_strVolumeLine, Qt::ElideMiddle, line->width()));
}

void CBitlockerDecrypt::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FitVolumeLine();
}

void CBitlockerDecrypt::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FitVolumeLine();
}

std::optional<kb::bitlocker::VolumeInfo> CBitlockerDecrypt::ChosenVolumeInfo() const
{
    const QString source = ui->lineEdit_DecryptPath->text();
    // A start sector whose byte offset passes 64 bits names no volume of any disk.
    if (source.isEmpty() || ui->spinBox_StartSector->value() > ~0ULL / kSectorSize)
        return std::nullopt;
    return kb::recovery::ReadVolumeInfoAt(source.toLocal8Bit().toStdString(),
                                          ui->spinBox_StartSector->value() * kSectorSize, MetadataPosition())
        .info;
}

bool CBitlockerDecrypt::VolumeHasClearKey() const
{
    const std::optional<kb::bitlocker::VolumeInfo> info = ChosenVolumeInfo();
    return info && kb::bitlocker::HasProtector(info->protectors, kb::bitlocker::ProtectorKind::ClearKey);
}

DWORDLONG CBitlockerDecrypt::MetadataPosition() const
{
    // The scan's metadata position belongs to the disk it scanned, not to a source chosen since.
    return ui->lineEdit_DecryptPath->text() == m_strResetSource ? m_ullMetadataPosition : 0;
}

void CBitlockerDecrypt::RefreshDiskList()
{
    ui->comboBox_HardDiskList->clear();
    for (const kb::recovery::DiskEntry& disk : kb::recovery::EnumerateDisks(kb::recovery::DiskListRule::DescribeOnly)) {
        DWORDLONG sectors = 0;  // a disk that cannot be measured is listed without its size
        kb::recovery::MeasureDiskSectors(disk.path, &sectors);
        ui->comboBox_HardDiskList->addItem(DiskItemText(disk.number, disk.description, sectors));
    }
    ShowSourceDisk();
}

void CBitlockerDecrypt::SetControlsEnabled(bool enable)
{
    ui->lineEdit_DecryptKey->setEnabled(enable);
    m_pKeyFileButton->setEnabled(enable);
    m_pKeyFolderButton->setEnabled(enable);
    ui->pushButton_ShowKey->setEnabled(enable);
    ui->lineEdit_DecryptPath->setEnabled(enable);
    ui->lineEdit_ExportImagePath->setEnabled(enable);
    ui->pushButton_FromImage->setEnabled(enable);
    ui->pushButton_RefreshList->setEnabled(enable);
    ui->pushButton_View->setEnabled(enable);
    ui->spinBox_Size->setEnabled(enable);
    ui->spinBox_StartSector->setEnabled(enable);
    ui->comboBox_HardDiskList->setEnabled(enable);
}

void CBitlockerDecrypt::on_pushButton_RefreshList_clicked() { RefreshDiskList(); }

void CBitlockerDecrypt::on_comboBox_HardDiskList_activated(int index)
{
    ui->lineEdit_DecryptPath->setText(QString::fromStdString(kb::platform::PhysicalDrivePath(static_cast<unsigned>(index))));
}

void CBitlockerDecrypt::on_pushButton_FromImage_clicked()
{
    // A cancelled dialog leaves the source as it was: the user's choice is not lost by a cancel.
    const QString path = Prompts().GetOpenFileName(this, QString(), QString(), tr(kSourceImageFilter));
    if (!path.isEmpty())
        ui->lineEdit_DecryptPath->setText(path);
}

void CBitlockerDecrypt::on_pushButton_View_clicked()
{
    QString path = Prompts().GetSaveFileName(this, QString(), QString(), tr(kImageFilter));
    if (path.isEmpty())
        return;
    // The dialog asked about replacing the name it returned; a name changed here was not asked about.
    m_strOutputConfirmed = path;
    if (!path.contains(QLatin1String(".img"))) {
        path += QLatin1String(".img");
        m_strOutputConfirmed.clear();
    }
    ui->lineEdit_ExportImagePath->setText(path);
}

void CBitlockerDecrypt::on_pushButton_Decrypt_clicked()
{
    switch (m_runState) {
    case RunState::Requested:
        // The button still reads "start", but this form's request is already on its way; a
        // second request would double the connections and queue a second run.
        return;
    case RunState::Running:
        // The button reads "stop". The worker remembers the stop while it loads or unloads the
        // library, when IsRunning is false.
        m_pDecryptWorker->StopDecrypt();
        return;
    case RunState::Idle:
        // A run started from the other form is stopped from here too.
        if (m_pDecryptWorker->IsRunning())
            m_pDecryptWorker->StopDecrypt();
        else
            BeginDecrypt();
        return;
    }
}

void CBitlockerDecrypt::BeginDecrypt(std::optional<kb::recovery::OutputMode> forced)
{
    const QString source = ui->lineEdit_DecryptPath->text();
    const QString output = ui->lineEdit_ExportImagePath->text();
    const int sizeSectors = ui->spinBox_Size->value();
    QString key;
    if (!ReadKey(&key))
        return;
    if (source.isEmpty() || output.isEmpty()) {
        Prompts().Warning(this, tr("错误"), tr("请将设置填写完整"));
        return;
    }
    // The library refuses it too; said here before anything starts.
    if (kb::recovery::OutputIsOnSourceDisk(source.toLocal8Bit().toStdString(), output.toLocal8Bit().toStdString())) {
        Prompts().Warning(this, tr("错误"),
                          tr("解密失败") + ":" +
                              QString::fromUtf8(kb::recovery::DecryptOutcomeFor(kb::bitlocker::kResultOutputIsSource).reason) +
                              ":" + output);
        return;
    }
    kb::recovery::OutputMode mode = forced.value_or(kb::recovery::OutputMode::Whole);
    if (!forced && !ChooseOutputMode(source, output, &mode))
        return;
    // A finished image, or a device and all it holds, is not replaced by a typed name without a
    // question (the save dialog asks about the names it returns).
    const QFileInfo existing(output);
    const QString replaceQuestion = existing.isFile() ? tr("文件已存在,是否替换?") + output
                                                      : tr("将用解密后的分区覆盖设备%1上的全部数据,是否继续?").arg(output);
    if (mode == kb::recovery::OutputMode::Whole && output != m_strOutputConfirmed && existing.exists() && !existing.isDir() &&
        Prompts().Warning(this, tr("警告"), replaceQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
            QMessageBox::Yes)
        return;

    m_pDecryptWorker->SetVolumeSize(static_cast<DWORDLONG>(sizeSectors) * kSectorSize);
    m_pDecryptWorker->SetMetadataPosition(MetadataPosition());
    m_pDecryptWorker->SetOutputMode(mode);
    m_outputMode = mode;
    m_pDecryptWorker->SetKeySource(m_keySourceKind, m_strKeySource);
    connect(m_pDecryptWorker, &CDecryptWorker::SignalOnStart, this, &CBitlockerDecrypt::SlotOnStart);
    connect(m_pDecryptWorker, &CDecryptWorker::SignalOnStop, this, &CBitlockerDecrypt::SlotOnStop);
    connect(&m_timer, &QTimer::timeout, this, &CBitlockerDecrypt::SlotOnTime);
    SetControlsEnabled(false);
    // Set before emitting: a worker on this thread runs the whole request inside the emit.
    m_runState = RunState::Requested;
    m_throughput.Reset();
    m_runClock.start();
    m_strOutput = output;
    emit m_pDecryptWorker->SignalStartDecrypt(source, output, key, ui->spinBox_StartSector->value() * kSectorSize);
}

void CBitlockerDecrypt::SlotOnStart()
{
    m_runState = RunState::Running;
    ui->pushButton_Decrypt->setText(tr("停止解密"));
    m_timer.start(kProgressPollMilliseconds);
}

void CBitlockerDecrypt::SlotOnTime()
{
    const unsigned long long done = m_pDecryptWorker->GetDecryptSize();
    const unsigned long long total = m_pDecryptWorker->GetVolumeSize();
    if (total == 0) {
        // Before the decryption starts, the worker may be trying keys (a repair, a key folder).
        if (const std::size_t tried = m_pDecryptWorker->GetKeysTried())
            ui->label_Progress->setText(
                QString::fromStdString(kb::recovery::KeysTriedText(tried, kb::recovery::Language::Chinese)));
        return;
    }
    // In 128 bits: the 64-bit product would wrap once the counters pass 2^64 / 10000.
    const unsigned __int128 progress = static_cast<unsigned __int128>(done) * kProgressMaximum / total;
    if (progress <= kProgressMaximum)
        ui->progressBar_Decrypt->setValue(static_cast<int>(progress));

    // Sizes, speed and time left, as the scan shows them.
    m_throughput.Add(static_cast<std::uint64_t>(m_runClock.elapsed()), std::min(done, total));
    const ScanTick tick = MakeScanTick(done, total, m_throughput);
    ui->label_Progress->setText(tick.sizeText + QStringLiteral("  ") + tick.speedText);
}

void CBitlockerDecrypt::SlotOnStop()
{
    m_timer.stop();
    disconnect(m_pDecryptWorker, &CDecryptWorker::SignalOnStart, this, &CBitlockerDecrypt::SlotOnStart);
    disconnect(m_pDecryptWorker, &CDecryptWorker::SignalOnStop, this, &CBitlockerDecrypt::SlotOnStop);
    disconnect(&m_timer, &QTimer::timeout, this, &CBitlockerDecrypt::SlotOnTime);
    m_runState = RunState::Idle;
    SetControlsEnabled(true);
    ui->pushButton_Decrypt->setText(tr("开始解密"));
    const int returnValue = m_pDecryptWorker->GetReturnValue();
    // A finished image is shown as such, not as a run that never began.
    const bool finished = returnValue == 0 || returnValue == kb::bitlocker::kResultDoneWithUnreadable;
    ui->progressBar_Decrypt->setValue(finished ? kProgressMaximum : 0);
    ui->label_Progress->clear();
    // A leftover the library would not take over: say why, and write the whole image instead.
    if (m_outputMode == kb::recovery::OutputMode::Continue && kb::recovery::RefusedToContinue(returnValue)) {
        const kb::recovery::ResumeNote note = kb::recovery::NoteForResult(returnValue, false);
        Prompts().Warning(this, tr("警告"), QString::fromUtf8(kb::recovery::ResumeNoteText(note)->chinese));
        BeginDecrypt(kb::recovery::OutputMode::Whole);
        return;
    }
    ShowOutcome(returnValue);
}

void CBitlockerDecrypt::closeEvent(QCloseEvent* event)
{
    // Closing the window stops whatever run is in flight, also one started from the other form,
    // and unmounts the files it shows.
    m_pDecryptWorker->StopDecrypt();
    UnmountBrowsed(true);
    QDialog::closeEvent(event);
}

void CBitlockerDecrypt::reject()
{
    if (!isWindow())
        return;
    m_pDecryptWorker->StopDecrypt();
    UnmountBrowsed(true);
    QDialog::reject();
}
