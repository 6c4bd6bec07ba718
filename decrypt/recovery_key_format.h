#pragma once
#include <QString>

// What the key field holds, read as a 48-digit recovery password.
struct RecoveryKeyCheck {
    enum class Verdict {
        Ok,         // eight valid groups; `key` holds them
        Malformed,  // not eight groups of digits at all
        BadGroup,   // eight groups, but group `badGroup` breaks the rule below
    };
    Verdict verdict = Verdict::Malformed;
    QString key;       // "dddddd-dddddd-...": the form the decryption library takes
    int badGroup = 0;  // 1 to 8
};

// Normalises a typed or pasted recovery password: eight groups separated by dashes and/or
// blanks, or the 48 digits without any separator, surrounding blanks ignored. Each group must
// have six digits and be a multiple of 11 no greater than 720885 (11 x 65535: every group
// carries 16 bits of the key), so a mistyped digit is caught before a long run starts.
RecoveryKeyCheck NormaliseRecoveryKey(const QString& typed);
