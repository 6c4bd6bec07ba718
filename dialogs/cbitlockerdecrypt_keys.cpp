// The decryption form's key: the typed recovery password, or a key file or folder chosen or dropped.
#include "dialogs/cbitlockerdecrypt.h"

#include "dialogs/recovery_key_format.h"
#include "prompts/user_prompts.h"
#include "recovery/key_source_listing.h"
#include "recovery/key_text.h"
#include "ui_cbitlockerdecrypt.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace {

// Windows saves recovery keys as .TXT files and startup keys as .BEK files.
const char* const kKeyFileFilter = "密钥文件 (*.txt *.TXT *.bek *.BEK);;所有文件 (*)";

}  // namespace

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

void CBitlockerDecrypt::on_pushButton_ShowKey_toggled(bool shown)
{
    ui->lineEdit_DecryptKey->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    ui->pushButton_ShowKey->setText(shown ? tr("隐藏") : tr("显示"));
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
