/*
 * Turns key results into the words the window shows in Chinese and the command line prints in
 * English. These cover the reason a typed password does not read, the failing and corrected
 * groups, the notices after a run, the lines listing found keys, progress, and the detail after a
 * key failure. Fixed phrases are OutcomeText pairs picked by In and filled by FillText, so both
 * faces fill the same pattern with the same arguments.
 */
#include "recovery/key_text.h"

#include "bitlocker/disk_library.h"

namespace kb::recovery {

namespace {

using keys::RecoveryTextProblem;
using namespace kb::bitlocker;

// Pairs a password problem with its words; RecoveryTextProblemText searches kProblemRows linearly.
struct ProblemRow {
    RecoveryTextProblem problem;
    OutcomeText text;
};

// %1, %2: the problem's detail in order.
constexpr ProblemRow kProblemRows[] = {
    {RecoveryTextProblem::None, {"", ""}},
    {RecoveryTextProblem::Empty, {"未输入恢复密钥", "no recovery password was given"}},
    {RecoveryTextProblem::BadCharacter,
     {"“%1”不是数字或分隔符(恢复密钥为8组数字,组间用短横线、空格或点分隔)",
      "'%1' is not a digit or a separator (a recovery password is 8 groups of digits separated by dashes, "
      "blanks or dots)"}},
    {RecoveryTextProblem::GroupCount,
     {"有%1组数字,恢复密钥应为8组,每组6位", "it has %1 groups of digits; a recovery password has 8 groups of 6"}},
    {RecoveryTextProblem::GroupLength,
     {"第%1组有%2位数字,每组应为6位", "group %1 has %2 digits; each group has 6"}},
    {RecoveryTextProblem::DigitCount,
     {"有%1位数字,恢复密钥应为48位", "it has %1 digits; a recovery password has 48"}},
};

// Writes the numbers with separator between them and last before the final one: {2, 5, 7} with ",
// " and " and " gives "2, 5 and 7", {4} gives "4", and an empty list gives an empty string.
std::string Join(const std::vector<int>& numbers, const char* separator, const char* last)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            text += i + 1 == numbers.size() ? last : separator;
        text += std::to_string(numbers[i]);
    }
    return text;
}

}  // namespace

const OutcomeText* RecoveryTextProblemText(RecoveryTextProblem problem)
{
    // The None row has empty words, so None yields a non-null empty text; a value without a row
    // yields nullptr.
    return FindText(kProblemRows, &ProblemRow::problem, problem);
}

std::string FailingGroupsText(const std::vector<int>& groups, Language language)
{
    // Chinese uses one separator throughout and has no singular form; English picks "group ...
    // fails" or "groups ... fail" by the count.
    if (language == Language::Chinese)
        return "第 " + Join(groups, "、", "、") + " 组数字有误";
    if (groups.size() == 1)
        return "group " + Join(groups, ", ", " and ") + " fails its check";
    return "groups " + Join(groups, ", ", " and ") + " fail their check";
}

std::string CorrectionsText(const std::vector<keys::GroupCorrection>& corrections, Language language)
{
    std::string text;
    for (const keys::GroupCorrection& c : corrections) {
        // Corrections are joined with a semicolon, and only English puts a space after it.
        if (!text.empty())
            text += language == Language::Chinese ? ";" : "; ";
        text += FillText(In({"第 %1 组数字有误,已由 %2 更正为 %3", "group %1 failed its check and was corrected from %2 to %3"},
                            language),
                         {std::to_string(c.group), c.typed, c.corrected});
    }
    return text;
}

std::vector<std::string> KeyNotices(const KeyResolution& resolution, Language language)
{
    std::vector<std::string> notices;
    // Notices come in a fixed order (corrections, the key file used, then the clear-key fallback),
    // and each appears only when its field is set.
    if (!resolution.corrections.empty())
        notices.push_back(CorrectionsText(resolution.corrections, language) +
                          In({"(请改正您保存的恢复密钥)", " (fix your copy of the recovery password)"}, language));
    if (!resolution.keyFile.empty())
        notices.push_back(FillText(In({"使用的密钥文件:%1", "opened with the key in %1"}, language), {resolution.keyFile}));
    if (resolution.clearKeyInstead)
        notices.push_back(In({"所给的密钥打不开该分区;该分区的保护已暂停,已用它未受保护的明文密钥解密",
                              "the key given does not open the volume; its protection is suspended, and it was "
                              "opened through its clear key"},
                             language));
    return notices;
}

std::vector<std::string> FoundKeysLines(const KeySourceListing& listing, Language language, std::size_t maxLines)
{
    std::vector<std::string> lines;
    std::size_t more = 0;
    // Keeps the first maxLines lines and only counts the rest. For 5 keys and maxLines 3, the
    // result is 3 key lines plus "... and 2 more keys", one line past maxLines.
    const auto add = [&](const std::string& line) {
        if (lines.size() < maxLines)
            lines.push_back(line);
        else
            ++more;
    };
    for (const FoundKeyFile& file : listing.files) {
        const std::string name = file.path.substr(file.path.find_last_of('/') + 1);
        if (file.startupKey)
            add(FillText(In({"%1:启动密钥,标识符 %2", "%1: startup key, key ID %2"}, language), {name, file.startupKeyId}));
        for (const keys::FoundRecoveryKey& key : file.recoveryKeys) {
            // A recovery password found without an identifier is shown as "not given" rather than
            // with a blank ID.
            const std::string id = key.identifier.empty() ? In({"未注明", "not given"}, language) : key.identifier;
            add(FillText(In({"%1:恢复密钥,标识符 %2", "%1: recovery password, key ID %2"}, language), {name, id}));
        }
    }
    if (more > 0)
        lines.push_back(FillText(In({"……另有%1个密钥", "... and %1 more keys"}, language), {std::to_string(more)}));
    // With maxLines 0 and keys found, the summary line alone keeps this from saying no key was
    // found.
    if (lines.empty())
        lines.push_back(In({"没有找到密钥", "no key found"}, language));
    return lines;
}

std::string KeysTriedText(std::size_t tried, Language language)
{
    return FillText(In({"正在尝试密钥,已试%1个", "trying keys: %1 tried"}, language), {std::to_string(tried)});
}

std::string KeyFailureDetail(int result, const KeyResolution& resolution, const std::string& keyPath, Language language)
{
    switch (ResultKind(result)) {
    case kResultMalformedPassword:
        // With no row for the problem there is nothing to say, so the detail is empty.
        if (const OutcomeText* reason = RecoveryTextProblemText(resolution.passwordProblem))
            return FillText(In(*reason, language), resolution.problemDetail);
        return {};
    case kResultRecoveryGroupsFail: {
        std::string text = FailingGroupsText(resolution.failingGroups, language);
        // The suffix says why no repair opened the volume: more failing groups than
        // kMaxRepairedGroups, no candidate at all (repairCandidates 0), or candidates that were
        // all tried and failed.
        if (resolution.failingGroups.size() > keys::kMaxRepairedGroups)
            text += In({"(有误的组太多,无法修正)", " (too many to repair)"}, language);
        else if (resolution.repairCandidates == 0)
            text += In({"(不是一处输入错误所致,无法修正)", " (not one typo per group: cannot be repaired)"}, language);
        else
            text += In({"(每组一处输入错误的各种修正都打不开该分区)",
                        " (no correction of one typo per group opens the volume)"},
                       language);
        return text;
    }
    case kResultNoKeyFound: case kResultStartupKeyNotMatching: case kResultStartupKeyUnreadable:
        return keyPath;
    case kResultNoKeyOpens:
        return keyPath + FillText(In({"(找到%1个密钥)", " (%1 keys found)"}, language),
                                  {std::to_string(resolution.keysFound)});
    default:
        return {};
    }
}

}  // namespace kb::recovery
