// The decryption form's question before a run: continue a killed run's leftover, or retry the sectors a finished
// image lacks.
#include "dialogs/cbitlockerdecrypt.h"

#include "prompts/user_prompts.h"
#include "recovery/leftover_lookup.h"
#include "recovery/outcome_text.h"
#include "recovery/resume_text.h"
#include "recovery/unreadable_list_summary.h"
#include "ui_cbitlockerdecrypt.h"

#include <QFileInfo>
#include <QStringList>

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
    if (leftover.kind != kb::recovery::LeftoverKind::Resumable) {
        // A leftover that cannot be continued (another source or volume, a record that does not
        // read): say why before the whole image is written, as the command line does.
        if (leftover.kind != kb::recovery::LeftoverKind::None)
            Prompts().Warning(this, tr("警告"), words(kb::recovery::NoteFor(leftover.kind)));
        return true;
    }
    const int choice = Prompts().Choose(this, tr("警告"),
                                        words(ResumeNote::Resuming, {std::to_string(leftover.DonePercent())}),
                                        words(ResumeNote::ResumeChoice).split('|'));
    if (choice == 0)
        *mode = kb::recovery::OutputMode::Continue;
    return choice == 0 || choice == 1;
}
