#include "decrypt/cbitlockerdecrypt.h"

#include "decrypt/cdecryptworker.h"
#include "decrypt/recovery_key_format.h"
#include "prompts/user_prompts.h"
#include "bitlocker/result_codes.h"
#include "recovery/clear_key_check.h"
#include "recovery/decrypt_outcome.h"
#include "platform/disk_namespace.h"
#include "recovery/disk_enumeration.h"
#include "recovery/unreadable_list_summary.h"
#include "scan/scan_progress_text.h"
#include "ui_cbitlockerdecrypt.h"

#include <QCloseEvent>
#include <QSignalBlocker>
#include <algorithm>

namespace {

constexpr int kSpinBoxMaximum = 2147483647;
constexpr int kProgressMaximum = 10000;  // the bar counts in hundredths of a percent
constexpr int kProgressPollMilliseconds = 50;
const char* const kImageFilter = "Image File(*.img)";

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
    // The volume line follows the source, however it is chosen.
    connect(ui->lineEdit_DecryptPath, &QLineEdit::textChanged, this, &CBitlockerDecrypt::ShowVolume);
    ShowVolume();
}

CBitlockerDecrypt::~CBitlockerDecrypt()
{
    m_pDecryptWorker->StopDecrypt();
    delete ui;
}

void CBitlockerDecrypt::ResetDialog(const QString& path, DWORDLONG startSector, DWORDLONG metadataPosition)
{
    m_strResetSource = path;
    m_ullMetadataPosition = metadataPosition;
    ui->spinBox_StartSector->setValue(startSector);
    ui->lineEdit_DecryptKey->clear();
    ui->pushButton_ShowKey->setChecked(false);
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
}

void CBitlockerDecrypt::ShowVolume()
{
    const QString source = ui->lineEdit_DecryptPath->text();
    ui->label_KeyHint->setVisible(VolumeHasClearKey());
    if (source.isEmpty()) {
        ui->label_Volume->setText(tr("解密对象:未选择"));
        return;
    }
    ui->label_Volume->setText(tr("解密对象:") + source + tr(",起始扇区:") +
                              QString::number(ui->spinBox_StartSector->value()));
}

bool CBitlockerDecrypt::VolumeHasClearKey() const
{
    const QString source = ui->lineEdit_DecryptPath->text();
    // A start sector whose byte offset passes 64 bits names no volume of any disk.
    if (source.isEmpty() || ui->spinBox_StartSector->value() > ~0ULL / kSectorSize)
        return false;
    return kb::recovery::HasClearKeyAt(source.toLocal8Bit().toStdString(),
                                       ui->spinBox_StartSector->value() * kSectorSize, MetadataPosition());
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
    for (const kb::recovery::DiskEntry& disk : kb::recovery::EnumerateDisks(kb::recovery::DiskListRule::DescribeOnly))
        ui->comboBox_HardDiskList->addItem(QString::fromUtf8(disk.description.c_str()));
}

void CBitlockerDecrypt::SetControlsEnabled(bool enable)
{
    ui->lineEdit_DecryptKey->setEnabled(enable);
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
    // A cancelled dialog returns an empty path, which empties the source as well.
    ui->lineEdit_DecryptPath->setText(Prompts().GetOpenFileName(this, QString(), QString(), tr(kImageFilter)));
}

void CBitlockerDecrypt::on_pushButton_View_clicked()
{
    QString path = Prompts().GetSaveFileName(this, QString(), QString(), tr(kImageFilter));
    if (path.isEmpty())
        return;
    if (!path.contains(QLatin1String(".img")))
        path += QLatin1String(".img");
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

void CBitlockerDecrypt::BeginDecrypt()
{
    const QString source = ui->lineEdit_DecryptPath->text();
    const QString output = ui->lineEdit_ExportImagePath->text();
    const QString typedKey = ui->lineEdit_DecryptKey->text();
    const int sizeSectors = ui->spinBox_Size->value();

    // The key check comes first, so an empty key reports a malformed key, unless the volume
    // carries a clear key: then no key is needed, and an empty field sends none. A key pasted
    // with blanks or without dashes goes to the library in its usual form.
    const RecoveryKeyCheck check = NormaliseRecoveryKey(typedKey);
    const bool noKeyNeeded = typedKey.trimmed().isEmpty() && VolumeHasClearKey();
    if (check.verdict == RecoveryKeyCheck::Verdict::Malformed && !noKeyNeeded) {
        Prompts().Warning(this, tr("错误"), tr("密钥格式错误"));
        return;
    }
    if (check.verdict == RecoveryKeyCheck::Verdict::BadGroup) {
        Prompts().Warning(this, tr("错误"),
                          tr("密钥格式错误") + ":" +
                              tr("第%1组不正确(每组6位数字,应是11的倍数且不大于720885)").arg(check.badGroup));
        return;
    }
    const QString key = check.key;
    if (source.isEmpty() || output.isEmpty()) {
        Prompts().Warning(this, tr("错误"), tr("请将设置填写完整"));
        return;
    }

    m_pDecryptWorker->SetVolumeSize(static_cast<DWORDLONG>(sizeSectors) * kSectorSize);
    m_pDecryptWorker->SetMetadataPosition(MetadataPosition());
    connect(m_pDecryptWorker, SIGNAL(SignalOnStart()), this, SLOT(SlotOnStart()));
    connect(m_pDecryptWorker, SIGNAL(SignalOnStop()), this, SLOT(SlotOnStop()));
    connect(&m_timer, SIGNAL(timeout()), this, SLOT(SlotOnTime()));
    SetControlsEnabled(false);
    // Set before emitting: a worker on this thread runs the whole request inside the emit.
    m_runState = RunState::Requested;
    m_ullLastDone = 0;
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
    if (total == 0)
        return;
    // In 128 bits: the 64-bit product would wrap once the counters pass 2^64 / 10000.
    const unsigned __int128 progress = static_cast<unsigned __int128>(done) * kProgressMaximum / total;
    if (progress <= kProgressMaximum)
        ui->progressBar_Decrypt->setValue(static_cast<int>(progress));

    // Sizes, speed and time left, as the scan shows them.
    const ScanTick tick = MakeScanTick(done, total, m_ullLastDone);
    if (tick.speedChanged) {
        m_ullLastDone = std::min(done, total);
        m_strSpeed = tick.speedText;
    }
    ui->label_Progress->setText(tick.sizeText + QStringLiteral("  ") + m_strSpeed);
}

void CBitlockerDecrypt::SlotOnStop()
{
    m_timer.stop();
    disconnect(m_pDecryptWorker, SIGNAL(SignalOnStart()), this, SLOT(SlotOnStart()));
    disconnect(m_pDecryptWorker, SIGNAL(SignalOnStop()), this, SLOT(SlotOnStop()));
    disconnect(&m_timer, SIGNAL(timeout()), this, SLOT(SlotOnTime()));
    m_runState = RunState::Idle;
    SetControlsEnabled(true);
    ui->pushButton_Decrypt->setText(tr("开始解密"));
    const int returnValue = m_pDecryptWorker->GetReturnValue();
    // A finished image is shown as such, not as a run that never began.
    const bool finished = returnValue == 0 || returnValue == kb::bitlocker::kResultDoneWithUnreadable;
    ui->progressBar_Decrypt->setValue(finished ? kProgressMaximum : 0);
    ui->label_Progress->clear();
    m_strSpeed.clear();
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
    if (returnValue == kb::bitlocker::kResultDoneWithUnreadable)
        text += ":" + UnreadableSectorsText();
    Prompts().Warning(this, tr(message.title), text);
}

QString CBitlockerDecrypt::UnreadableSectorsText() const
{
    const kb::recovery::UnreadableListSummary list =
        kb::recovery::SummariseUnreadableList(m_strOutput.toLocal8Bit().toStdString());
    const QString count = list.read ? QString::number(list.sectors) : tr("若干");
    return tr("%1个扇区无法读取,在镜像中为零,位置见文件").arg(count) + QString::fromLocal8Bit(list.path.c_str());
}

void CBitlockerDecrypt::closeEvent(QCloseEvent* event)
{
    // Closing the window stops whatever run is in flight, also one started from the other form.
    m_pDecryptWorker->StopDecrypt();
    QDialog::closeEvent(event);
}

void CBitlockerDecrypt::reject()
{
    if (!isWindow())
        return;
    m_pDecryptWorker->StopDecrypt();
    QDialog::reject();
}
