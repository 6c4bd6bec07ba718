#pragma once
#include <QString>
#include <vector>

// What the key field holds, read as a 48-digit recovery password.
struct RecoveryKeyCheck {
    enum class Verdict {
        Ok,         // eight valid groups; `key` holds them
        Malformed,  // not eight groups of digits at all; `reason` says why
        BadGroup,   // eight groups, but `badGroups` fail their check: `key` holds them as typed,
                    // for the repair that tries one typo per group against the volume
    };
    Verdict verdict = Verdict::Malformed;
    QString key;                 // "dddddd-dddddd-...": the form the decryption library takes
    std::vector<int> badGroups;  // 1 to 8
    QString reason;              // for Malformed, in the window's words
};

// Reads a typed or pasted recovery password as keys/ reads it for every face: eight groups
// separated by dashes, blanks or dots (full-width forms too), or the 48 digits without any
// separator, surrounding blanks ignored. Each group is checked (a multiple of 11 below
// 11 x 65536), so that a mistyped group is named before a long run starts.
RecoveryKeyCheck NormaliseRecoveryKey(const QString& typed);
