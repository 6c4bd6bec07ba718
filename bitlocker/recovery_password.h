#pragma once
#include <string>

#include "keys/recovery_password_text.h"
#include "secret_bytes.h"

namespace kb::bitlocker {

// The 16-byte binary form of a valid recovery password (every group passes its check):
// 8 x u16 LE of group / 11. Empty for any other.
SecretBytes RecoveryPasswordBinary(const keys::RecoveryPasswordText& password);

// The binary form of a recovery password as typed (any form keys/ reads); empty unless it reads
// as eight groups that all pass their check.
SecretBytes ParseRecoveryPassword(const std::string& text);

}  // namespace kb::bitlocker
