// The decryption form's "浏览文件": the volume's files mounted read-only and opened, and unmounted.
#include "dialogs/cbitlockerdecrypt.h"

#include "dialogs/volume_browser.h"
#include "prompts/user_prompts.h"
#include "recovery/decrypt_outcome.h"
#include "recovery/mount_outcome.h"
#include "recovery/outcome_text.h"
#include "ui_cbitlockerdecrypt.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

void CBitlockerDecrypt::OfferBrowsing() { m_bEnterBrowses = true; }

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
