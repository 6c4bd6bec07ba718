#include "dialogs/recovery_key_format.h"

#include "keys/recovery_password_text.h"
#include "keys/wiped_text.h"
#include "recovery/key_text.h"

RecoveryKeyCheck NormaliseRecoveryKey(const QString& typed)
{
    std::string utf8 = typed.toUtf8().toStdString();
    const kb::keys::RecoveryPasswordText text = kb::keys::ReadRecoveryPassword(utf8);
    kb::keys::WipeText(&utf8);
    RecoveryKeyCheck check;
    if (text.problem != kb::keys::RecoveryTextProblem::None) {
        if (const kb::recovery::OutcomeText* reason = kb::recovery::RecoveryTextProblemText(text.problem))
            check.reason = QString::fromStdString(kb::recovery::FillText(reason->chinese, text.detail));
        return check;
    }
    check.verdict = text.failingGroups.empty() ? RecoveryKeyCheck::Verdict::Ok : RecoveryKeyCheck::Verdict::BadGroup;
    check.badGroups = text.failingGroups;
    check.key = QString::fromStdString(text.Joined());
    return check;
}
