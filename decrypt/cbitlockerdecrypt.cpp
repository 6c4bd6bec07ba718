#include "decrypt/cbitlockerdecrypt.h"

#include "decrypt/cdecryptworker.h"
#include "decrypt/recovery_key_format.h"
#include "decrypt/volume_browser.h"
#include "recovery/mount_outcome.h"
#include "recovery/outcome_text.h"
#include "prompts/user_prompts.h"
#include "bitlocker/disk_library.h"
#include "recovery/volume_info_reading.h"
#include "recovery/volume_info_text.h"
#include "recovery/decrypt_outcome.h"
#include "recovery/leftover_lookup.h"
#include "recovery/key_text.h"
#include "recovery/output_checks.h"
#include "recovery/resume_text.h"
#include "platform/disk_namespace.h"
#include "recovery/disk_enumeration.h"
#include "recovery/partition_listing.h"
#include "widgets/results_row_text.h"
#include "platform/file_source.h"
#include "widgets/sector_spin_box.h"
#include "recovery/unreadable_list_summary.h"
#include "scan/scan_progress_text.h"
#include "ui_cbitlockerdecrypt.h"
#include "widgets/disk_item_text.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>
#include <QFontMetrics>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr int kSpinBoxMaximum = 2147483647;
constexpr int kProgressMaximum = 10000;  // the bar counts in hundredths of a percent
constexpr int kProgressPollMilliseconds = 50;
// The save dialog appends ".img" to a name without it; an image to decrypt from may carry any of
// the names imaging tools give it, or none.
const char* const kImageFilter = "Image File(*.img)";
const char* const kSourceImageFilter = "镜像文件 (*.img *.dd *.raw *.bin);;所有文件 (*)";
// Windows saves recovery keys as .TXT files and startup keys as .BEK files.
const char* const kKeyFileFilter = "密钥文件 (*.txt *.TXT *.bek *.BEK);;所有文件 (*)";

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
    for (QPushButton* button : {m_pKeyFileButton, m_pKeyFolderButton}) {
        button->setAutoDefault(false);
        ui->horizontalLayout_4->addWidget(button);
    }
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

void CBitlockerDecrypt::OfferBrowsing() { m_bEnterBrowses = true; }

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

void CBitlockerDecrypt::on_pushButton_ShowKey_toggled(bool shown)
{
    ui->lineEdit_DecryptKey->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    ui->pushButton_ShowKey->setText(shown ? tr("隐藏") : tr("显示"));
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

bool CBitlockerDecrypt::ChooseOutputMode(const QString& source, const QString& output, kb::recovery::OutputMode* mode)
{
    using kb::recovery::ResumeNote;
    const auto words = [](ResumeNote note, const std::vector<std::string>& arguments = {}) {
        return QString::fromStdString(kb::recovery::FillText(kb::recovery::ResumeNoteText(note)->chinese, arguments));
    };
    const std::string outputPath = output.toLocal8Bit().toStdString();
    const kb::recovery::UnreadableListSummary list = kb::recovery::SummariseUnreadableList(outputPath);
    if (QFileInfo(output).isFile() && list.read) {
        const int choice = Prompts().Choose(this, tr("警告"),
                                            words(ResumeNote::RetryQuestion, {outputPath, std::to_string(list.sectors)}),
                                            words(ResumeNote::RetryChoice).split('|'));
        if (choice == 0)
            *mode = kb::recovery::OutputMode::RetryUnreadable;
        else if (choice == 1)
            m_strOutputConfirmed = output;  // replacing it is the answer
        return choice == 0 || choice == 1;
    }
    const kb::recovery::Leftover leftover = kb::recovery::FindLeftover(
        outputPath, source.toLocal8Bit().toStdString(), ui->spinBox_StartSector->value() * kSectorSize);
    if (leftover.kind != kb::recovery::LeftoverKind::Resumable)
        return true;
    const int choice = Prompts().Choose(this, tr("警告"),
                                        words(ResumeNote::Resuming, {std::to_string(leftover.DonePercent())}),
                                        words(ResumeNote::ResumeChoice).split('|'));
    if (choice == 0)
        *mode = kb::recovery::OutputMode::Continue;
    return choice == 0 || choice == 1;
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

bool CBitlockerDecrypt::ReadKey(QString* key)
{
    // The key check comes first, so an empty key reports a malformed key, unless the volume
    // carries a clear key: then no key is needed, and an empty field sends none; or unless a key
    // file or folder was chosen, which is read instead. A key pasted with blanks or without dashes
    // goes to the library in its usual form; a key with mistyped groups goes too, and the worker
    // tries the corrections of one typo per group against the volume.
    const QString typedKey = ui->lineEdit_DecryptKey->text();
    const RecoveryKeyCheck check = NormaliseRecoveryKey(typedKey);
    const bool keySource = !m_strKeySource.isEmpty();
    const bool noKeyNeeded = keySource || (typedKey.trimmed().isEmpty() && VolumeHasClearKey());
    if (check.verdict == RecoveryKeyCheck::Verdict::Malformed && !noKeyNeeded) {
        Prompts().Warning(this, tr("错误"),
                          check.reason.isEmpty() ? tr("密钥格式错误") : tr("密钥格式错误") + ":" + check.reason);
        return false;
    }
    *key = keySource ? QString() : check.key;
    return true;
}

void CBitlockerDecrypt::BrowseOrUnmount()
{
    if (m_pBrowser->IsBusy())
        return;
    if (m_pBrowser->IsMounted()) {
        UnmountBrowsed(false);
        return;
    }
    const QString source = ui->lineEdit_DecryptPath->text();
    QString key;
    if (!ReadKey(&key))
        return;
    if (source.isEmpty()) {
        Prompts().Warning(this, tr("错误"), tr("请将设置填写完整"));
        return;
    }
    kb::recovery::DecryptRequest request;
    request.source = source.toLocal8Bit().toStdString();
    request.offset = ui->spinBox_StartSector->value() * kSectorSize;
    request.metadataPosition = MetadataPosition();
    request.credential = key.isEmpty() ? kb::recovery::CredentialKind::ClearKey
                                       : kb::recovery::CredentialKind::RecoveryPassword;
    request.secret = key.toStdString();
    if (!m_strKeySource.isEmpty()) {
        request.credential = m_keySourceKind;
        request.keyPath = QFile::encodeName(m_strKeySource).toStdString();
    }
    m_pBrowseButton->setEnabled(false);
    m_pBrowser->Mount(request);
}

void CBitlockerDecrypt::ShowMountEnded()
{
    using kb::recovery::MountOutcome;
    m_pBrowseButton->setEnabled(true);
    if (m_pBrowser->IsMounted()) {
        const QString folder = m_pBrowser->MountPoint();
        m_pBrowseButton->setText(tr("卸载"));
        m_pMountedLabel->setText(QString::fromStdString(kb::recovery::FillText(
            kb::recovery::MountOutcomeText(MountOutcome::Mounted)->chinese,
            {folder.toStdString(), {}, m_pBrowser->FileSystemName().toStdString()})));
        m_pMountedLabel->show();
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        return;
    }
    const kb::mount::MountResult& result = m_pBrowser->Result();
    if (result.outcome == MountOutcome::Mounted)
        return;  // unmounted again before this was shown
    QString text;
    if (result.outcome == MountOutcome::VolumeNotOpened) {
        const kb::recovery::DecryptOutcomeMessage message = kb::recovery::DecryptOutcomeFor(result.volumeResult);
        if (message.title == nullptr)
            return;  // stopped
        text = tr(message.text) + (message.reason != nullptr ? ":" + QString::fromUtf8(message.reason) : QString());
    } else {
        text = QString::fromStdString(kb::recovery::FillText(kb::recovery::MountOutcomeText(result.outcome)->chinese,
                                                             {{}, result.message, {}, result.package}));
    }
    Prompts().Warning(this, tr("错误"), text);
}

void CBitlockerDecrypt::UnmountBrowsed(bool force)
{
    const kb::recovery::MountOutcome outcome = m_pBrowser->Unmount(force);
    if (outcome != kb::recovery::MountOutcome::Unmounted) {
        Prompts().Warning(this, tr("错误"),
                          QString::fromStdString(kb::recovery::FillText(
                              kb::recovery::MountOutcomeText(outcome)->chinese, {})));
        return;
    }
    m_pBrowseButton->setText(tr("浏览文件"));
    m_pMountedLabel->clear();
    m_pMountedLabel->hide();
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

void CBitlockerDecrypt::ShowOutcome(int returnValue)
{
    const kb::recovery::DecryptOutcomeMessage message = kb::recovery::DecryptOutcomeFor(returnValue);
    if (message.title == nullptr)
        return;
    QString text = tr(message.text);
    if (message.reason != nullptr)
        text += ":" + QString::fromUtf8(message.reason);
    if (kb::bitlocker::IsOutputFailure(returnValue))
        text += ":" + OutputFailureText(returnValue);
    if (returnValue == 0)
        text += ":" + m_strOutput;  // where the image is, so that the user can open it
    if (returnValue == kb::bitlocker::kResultDoneWithUnreadable)
        text += ":" + UnreadableSectorsText();
    // What the key explains: why it failed, or the group corrected, the key file used, the clear key.
    const kb::recovery::KeyResolution key = m_pDecryptWorker->GetLastKeyResolution();
    const std::string detail = kb::recovery::KeyFailureDetail(returnValue, key,
                                                              QFile::encodeName(m_strKeySource).toStdString(),
                                                              kb::recovery::Language::Chinese);
    if (!detail.empty())
        text += ":" + QString::fromStdString(detail);
    if (returnValue == 0 || returnValue == kb::bitlocker::kResultDoneWithUnreadable)
        for (const std::string& notice : kb::recovery::KeyNotices(key, kb::recovery::Language::Chinese))
            text += "\n" + QString::fromStdString(notice);
    Prompts().Warning(this, tr(message.title), text);
}

QString CBitlockerDecrypt::OutputFailureText(int returnValue) const
{
    using namespace kb::bitlocker;
    QString text = m_strOutput;
    if (ResultKind(returnValue) == kResultOutputNoSpace) {
        const kb::recovery::OutputRoom room = kb::recovery::RoomFor(m_strOutput.toLocal8Bit().toStdString());
        const QString place = QString::fromLocal8Bit(room.place.c_str());
        const QString needed = FormatScanSize(m_pDecryptWorker->GetLastRunVolumeSize());
        if (!room.known)
            text = tr("%1,需要%2").arg(place, needed);
        else if (room.device)
            text = tr("设备%1只有%2,需要%3").arg(place, FormatScanSize(room.bytes), needed);
        else
            text = tr("文件夹%1只有%2可用,需要%3").arg(place, FormatScanSize(room.bytes), needed);
    }
    if (ResultSystemError(returnValue) != 0)
        text += ":" + QString::fromLocal8Bit(std::strerror(ResultSystemError(returnValue)));
    return text;
}

QString CBitlockerDecrypt::UnreadableSectorsText() const
{
    const kb::recovery::UnreadableListSummary list =
        kb::recovery::SummariseUnreadableList(m_strOutput.toLocal8Bit().toStdString());
    const QString count = list.read ? QString::number(list.sectors) : tr("若干");
    return tr("%1个扇区无法读取,在镜像中为零,位置见文件").arg(count) + QString::fromLocal8Bit(list.path.c_str());
}

void CBitlockerDecrypt::ChooseKeyFile()
{
    const QString path = Prompts().GetOpenFileName(this, QString(), QString(), tr(kKeyFileFilter));
    if (!path.isEmpty())
        UseKeyPath(path);
}

void CBitlockerDecrypt::ChooseKeyFolder()
{
    const QString path = Prompts().GetExistingDirectory(this, QString(), QString());
    if (!path.isEmpty())
        UseKeyPath(path);
}

void CBitlockerDecrypt::UseKeyPath(const QString& path)
{
    using kb::recovery::CredentialKind;
    const QFileInfo info(path);
    const CredentialKind kind = info.isDir() ? CredentialKind::KeyFolder
                                : info.suffix().compare(QLatin1String("bek"), Qt::CaseInsensitive) == 0
                                    ? CredentialKind::StartupKeyFile
                                    : CredentialKind::RecoveryKeyFile;
    UseKeySource(kind, path);
}

void CBitlockerDecrypt::UseKeySource(kb::recovery::CredentialKind kind, const QString& path)
{
    m_keySourceKind = kind;
    m_strKeySource = path;
    if (path.isEmpty()) {
        m_pKeysFound->clear();
        m_pKeysFound->hide();
        return;
    }
    // A chosen file or folder replaces a typed key; the field is emptied so that no stale key is sent.
    ui->lineEdit_DecryptKey->clear();
    constexpr std::size_t kShownKeys = 6;
    const kb::recovery::KeySourceListing listing = kb::recovery::ListKeySource(kind, QFile::encodeName(path).toStdString());
    QString text = tr("密钥来源:") + QDir::toNativeSeparators(path);
    for (const std::string& line : kb::recovery::FoundKeysLines(listing, kb::recovery::Language::Chinese, kShownKeys))
        text += "\n" + QString::fromStdString(line);
    m_pKeysFound->setText(text);
    m_pKeysFound->show();
}

void CBitlockerDecrypt::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (m_runState == RunState::Idle && urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void CBitlockerDecrypt::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (m_runState != RunState::Idle || urls.size() != 1 || !urls.front().isLocalFile())
        return;
    UseKeyPath(urls.front().toLocalFile());
    event->acceptProposedAction();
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
