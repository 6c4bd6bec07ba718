#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "secret_bytes.h"

namespace kb::bitlocker {

// A value that tells whether two runs opened a volume with the same volume key, without giving
// the key away: HMAC-SHA-256 keyed with the key over a fixed label and the volume's GUID, as 64
// hex digits. One-way, so a record that holds it can be read by anyone.
std::string KeyCheckValue(const SecretBytes& volumeKey, const std::array<std::uint8_t, 16>& volumeGuid);

}  // namespace kb::bitlocker
