#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kb::bitlocker {

// A startup-key file (<key ID>.BEK, as Windows writes it to a USB stick): a 48-byte metadata
// header whose GUID (+16) is the key ID, the GUID of the startup-key protector it opens, then an
// entry of type 6 (startup key) holding an external key: GUID, FILETIME, nested entries, among
// them a key entry (flags 0x2002) with the 32-byte key that unwraps that protector's VMK with no
// stretch. Newer files add an entry with the volume's GUID, which is not needed.
struct StartupKeyFile {
    std::array<std::uint8_t, 16> keyId{};
    const std::uint8_t* key = nullptr;  // 32 bytes inside the parsed buffer
};

constexpr std::size_t kStartupKeySize = 32;
// Far above any real file (a few hundred bytes); a larger file is not read as one.
constexpr std::size_t kStartupKeyFileLimit = 64 * 1024;

// nullopt for anything but a well-formed startup-key file.
std::optional<StartupKeyFile> ParseStartupKeyFile(const std::uint8_t* data, std::size_t size);

}  // namespace kb::bitlocker
