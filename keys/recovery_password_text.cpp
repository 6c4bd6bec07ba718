/*
 * Reads a typed recovery password into digit groups and checks each one. ReadRecoveryPassword
 * decodes the UTF-8, splits the digits at any separator, cuts a single unbroken run into equal
 * groups, and returns the first problem it meets. Groups one digit short or long, or failing the
 * check, are kept and listed as failing for the repair code.
 */
#include "keys/recovery_password_text.h"

#include "keys/utf8_text.h"
#include "keys/wiped_text.h"

namespace kb::keys {

namespace {

// A group passes when its value is a multiple of 11 below 11 × 65536 = 720896, that is, when the
// value divided by 11 fits in 16 bits.
constexpr unsigned long kGroupLimit = 11ul * 65536;

enum class CharClass { Digit, Separator, Other };

// Dashes, blanks and dots in their ASCII, typographic and full-width forms; ASCII and full-width
// digits.
CharClass Classify(char32_t c, char* digit)
{
    if (c >= U'0' && c <= U'9') {
        *digit = static_cast<char>(c);
        return CharClass::Digit;
    }
    // Full-width digits U+FF10..U+FF19 map to their ASCII digit, so the groups hold ASCII only.
    if (c >= 0xFF10 && c <= 0xFF19) {
        *digit = static_cast<char>('0' + (c - 0xFF10));
        return CharClass::Digit;
    }
    switch (c) {
    case U'-': case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: case 0xFF0D:
    case U' ': case U'\t': case U'\r': case U'\n': case 0x00A0: case 0x3000:
    case U'.': case 0x3002: case 0xFF0E:
        return CharClass::Separator;
    default:
        return CharClass::Other;
    }
}

RecoveryPasswordText Problem(RecoveryTextProblem problem, std::vector<std::string> detail)
{
    RecoveryPasswordText text;
    text.problem = problem;
    text.detail = std::move(detail);
    return text;
}

}  // namespace

RecoveryPasswordText::~RecoveryPasswordText()
{
    for (std::string& group : groups)
        WipeText(&group);
}

std::string RecoveryPasswordText::Joined() const
{
    std::string joined;
    for (const std::string& group : groups) {
        if (!joined.empty())
            joined += '-';
        joined += group;
    }
    return joined;
}

bool GroupPassesCheck(const std::string& digits)
{
    if (digits.size() != static_cast<std::size_t>(kRecoveryGroupDigits))
        return false;
    unsigned long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    // Example: "011000" is 11 × 1000 and passes. "720896" is a multiple of 11 but not below the
    // limit, so it fails.
    return value % 11 == 0 && value < kGroupLimit;
}

RecoveryPasswordText ReadRecoveryPassword(const std::string& utf8)
{
    // Every copy of the digits is wiped on the way out: the groups by their holder's destructor.
    RecoveryPasswordText text;
    std::vector<std::string>& runs = text.groups;
    std::u32string points;
    // Both buffers are reserved at full size, so they never reallocate and leave an unwiped copy
    // of the digits in freed memory.
    points.reserve(utf8.size());
    std::string run;
    run.reserve(utf8.size());
    struct Wipe {
        std::u32string* points;
        std::string* run;
        ~Wipe() { WipeText(points), WipeText(run); }
    } const wipe{&points, &run};

    if (!DecodeUtf8(utf8, &points))
        return Problem(RecoveryTextProblem::BadCharacter, {EncodeUtf8(kReplacementCharacter)});
    for (char32_t c : points) {
        char digit = 0;
        switch (Classify(c, &digit)) {
        case CharClass::Digit:
            run += digit;
            break;
        case CharClass::Separator:
            // Repeated separators add no empty group.
            if (!run.empty())
                runs.push_back(run);
            WipeText(&run);
            run.clear();
            break;
        case CharClass::Other:
            // Returning here still wipes the groups gathered so far, because text is destroyed on
            // the way out.
            return Problem(RecoveryTextProblem::BadCharacter, {EncodeUtf8(c)});
        }
    }
    if (!run.empty())
        runs.push_back(run);

    if (runs.empty())
        return Problem(RecoveryTextProblem::Empty, {});
    constexpr std::size_t kAllDigits = kRecoveryGroups * kRecoveryGroupDigits;
    if (runs.size() == 1) {
        // Without separators a missing or doubled digit cannot be placed in its group.
        if (runs[0].size() != kAllDigits)
            return Problem(RecoveryTextProblem::DigitCount, {std::to_string(runs[0].size())});
        std::string all = std::move(runs[0]);
        runs.clear();
        for (std::size_t i = 0; i < kAllDigits; i += kRecoveryGroupDigits)
            runs.push_back(all.substr(i, kRecoveryGroupDigits));
        WipeText(&all);
    }
    if (runs.size() != static_cast<std::size_t>(kRecoveryGroups))
        return Problem(RecoveryTextProblem::GroupCount, {std::to_string(runs.size())});

    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::size_t length = runs[i].size();
        // Groups one digit short or long pass this test but fail GroupPassesCheck. GroupCandidates
        // then repairs them by insertion or removal.
        if (length + 1 < kRecoveryGroupDigits || length > kRecoveryGroupDigits + 1)
            return Problem(RecoveryTextProblem::GroupLength, {std::to_string(i + 1), std::to_string(length)});
        if (!GroupPassesCheck(runs[i]))
            text.failingGroups.push_back(static_cast<int>(i) + 1);
    }
    text.problem = RecoveryTextProblem::None;
    return text;
}

}  // namespace kb::keys
