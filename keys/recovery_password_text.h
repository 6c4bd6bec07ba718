#pragma once
#include <string>
#include <vector>

namespace kb::keys {

// Why a typed recovery password cannot be read as one at all.
enum class RecoveryTextProblem {
    None,          // eight groups of digits (some may fail their check: see failingGroups)
    Empty,         // nothing but blanks
    BadCharacter,  // a character that is neither a digit nor a separator (detail: the character)
    GroupCount,    // not eight groups (detail: how many there are)
    GroupLength,   // a group far from six digits (detail: its number, then its length)
    DigitCount,    // one run of digits without separators that is not 48 long (detail: its length)
};

// A recovery password as typed, read into its eight groups of digits.
struct RecoveryPasswordText {
    RecoveryTextProblem problem = RecoveryTextProblem::Empty;
    std::vector<std::string> detail;
    // The eight groups in ASCII digits; a group may have 5 or 7 digits (one missing or doubled).
    std::vector<std::string> groups;
    // 1-based numbers of the groups that fail their check (a 5- or 7-digit group fails it).
    std::vector<int> failingGroups;

    RecoveryPasswordText() = default;
    RecoveryPasswordText(const RecoveryPasswordText&) = default;
    RecoveryPasswordText& operator=(const RecoveryPasswordText&) = default;
    // The digits are a secret.
    ~RecoveryPasswordText();

    // Readable and every group passes: the key opens a volume or is simply wrong.
    bool IsValid() const { return problem == RecoveryTextProblem::None && failingGroups.empty(); }
    // The groups joined by '-': "dddddd-dddddd-...", the form the decryption library takes.
    std::string Joined() const;
};

constexpr int kRecoveryGroups = 8;
constexpr int kRecoveryGroupDigits = 6;

// Reads a recovery password typed, pasted or read aloud: 48 digits in 8 groups separated by
// dashes, blanks or dots (any run of them, the full-width forms of Chinese input methods
// included), or the 48 digits with no separator at all; blanks around the whole are ignored, and
// full-width digits count as digits. Anything else is a problem with its reason.
RecoveryPasswordText ReadRecoveryPassword(const std::string& utf8);

// The check every group of a recovery password passes: six digits, a multiple of 11 below
// 11 x 65536 (each group carries 16 bits of the key, times 11). It catches every single wrong
// digit and every swap of two neighbouring digits.
bool GroupPassesCheck(const std::string& digits);

}  // namespace kb::keys
