#pragma once
#include <QByteArray>

// True when the key, as 8-bit text, reads as eight integers separated by '-' the way the
// scanf format "%d-%d-%d-%d-%d-%d-%d-%d" reads them: blanks before each number and a sign are
// accepted, a group may have any number of digits, and whatever follows the eighth number is
// ignored. Nothing else about the groups is checked. Written out rather than calling sscanf,
// whose %d has no defined result for a group too long for an int.
bool IsRecoveryKeyWellFormed(const QByteArray& key);
