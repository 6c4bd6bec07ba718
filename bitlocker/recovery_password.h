#pragma once
#include <string>

#include "secret_bytes.h"

namespace kb::bitlocker {

// Checks a 48-digit recovery password (8 groups of 6 digits joined by '-', each group divisible
// by 11 and at most 720885 = 11 x 0xFFFF; blanks around the whole are ignored) and returns its
// 16-byte binary form, 8 x u16 LE of group / 11. Empty when malformed.
SecretBytes ParseRecoveryPassword(const std::string& text);

}  // namespace kb::bitlocker
