/*
 * Checks and normalises a typed recovery password. DigitRuns splits the text into digit runs at
 * dashes or blanks. A single 48-digit run is cut into eight six-digit groups. IsValidGroup then
 * tests each group in turn, and the first failure is reported by its 1-based number; a valid key
 * is rejoined with dashes.
 */
#include "decrypt/recovery_key_format.h"

#include <QStringList>

namespace {

constexpr int kGroups = 8;
constexpr int kGroupDigits = 6;
constexpr int kGroupDivisor = 11;
constexpr int kGroupMaximum = 720885;

bool IsSeparator(QChar c) { return c == QLatin1Char('-') || c.isSpace(); }
bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The runs of digits between separators; empty when any other character occurs.
QStringList DigitRuns(const QString& text)
{
    QStringList runs;
    QString run;
    for (const QChar c : text) {
        if (IsAsciiDigit(c)) {
            run += c;
        } else if (IsSeparator(c)) {
            // Repeated or leading separators add no empty run, so "12--34" gives two runs.
            if (!run.isEmpty())
                runs << run;
            run.clear();
        } else {
            // Any other character rejects the whole text; the empty list then fails the
            // eight-group count below, leaving the verdict Malformed.
            return {};
        }
    }
    if (!run.isEmpty())
        runs << run;
    return runs;
}

bool IsValidGroup(const QString& group)
{
    if (group.size() != kGroupDigits)
        return false;
    const int value = group.toInt();
    // "000011" gives 11 and passes; 720896 (11 x 65536) is a multiple but exceeds the maximum.
    return value % kGroupDivisor == 0 && value <= kGroupMaximum;
}

}  // namespace

RecoveryKeyCheck NormaliseRecoveryKey(const QString& typed)
{
    RecoveryKeyCheck check;
    QStringList groups = DigitRuns(typed);
    // A 47-digit run is not split and stays one group, so it ends as Malformed.
    if (groups.size() == 1 && groups.front().size() == kGroups * kGroupDigits) {
        const QString digits = groups.front();
        groups.clear();
        for (int i = 0; i < kGroups; ++i)
            groups << digits.mid(i * kGroupDigits, kGroupDigits);
    }
    if (groups.size() != kGroups)
        return check;
    for (int i = 0; i < kGroups; ++i) {
        if (!IsValidGroup(groups[i])) {
            check.verdict = RecoveryKeyCheck::Verdict::BadGroup;
            check.badGroup = i + 1;
            return check;
        }
    }
    check.verdict = RecoveryKeyCheck::Verdict::Ok;
    check.key = groups.join(QLatin1Char('-'));
    return check;
}
