/*
 * Turns a recovery password's digit groups into key bytes, each group divided by 11 and stored as
 * a little-endian 16-bit word.
 */
#include "recovery_password.h"

namespace kb::bitlocker {

SecretBytes RecoveryPasswordBinary(const keys::RecoveryPasswordText& password)
{
    if (!password.IsValid())
        return {};
    SecretBytes binary(2 * password.groups.size());
    for (std::size_t g = 0; g < password.groups.size(); ++g) {
        // Example: group "000022" gives word 2, stored as the bytes 0x02 0x00.
        const unsigned long word = std::stoul(password.groups[g]) / 11;
        binary.data()[2 * g] = static_cast<std::uint8_t>(word);
        binary.data()[2 * g + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return binary;
}

SecretBytes ParseRecoveryPassword(const std::string& text)
{
    return RecoveryPasswordBinary(keys::ReadRecoveryPassword(text));
}

}  // namespace kb::bitlocker
