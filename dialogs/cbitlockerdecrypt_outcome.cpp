// What the decryption form says when a run ends.
#include "dialogs/cbitlockerdecrypt.h"

#include "bitlocker/disk_library.h"
#include "decrypt/cdecryptworker.h"
#include "prompts/user_prompts.h"
#include "recovery/decrypt_outcome.h"
#include "recovery/key_text.h"
#include "recovery/output_checks.h"
#include "recovery/unreadable_list_summary.h"
#include "scan/scan_progress_text.h"
#include "ui_cbitlockerdecrypt.h"

#include <QFile>
#include <cstring>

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
