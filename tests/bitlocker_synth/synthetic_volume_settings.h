#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kb::synth {

enum class VolumeForm {
    Windows7,  // EB 58 90 "-FVE-FS-", identifier GUID at 0xA0, copy offsets at 0xB0
    ToGo,      // EB 58 90 "MSWIN4.1", identifier GUID at 0x1A8, copy offsets at 0x1B8
    Vista,     // EB 52 90 "-FVE-FS-" over an NTFS boot sector, first copy by $MFTMirr cluster at 0x38
};

struct Protector {
    enum class Kind { RecoveryPassword, UserPassword, ClearKey, StartupKey };
    Kind kind;
    std::string secret;  // the 48-digit recovery password, or the UTF-8 user password
    // A startup key: the 32-byte key its .BEK file holds and the protector's GUID (the key ID).
    std::array<std::uint8_t, 32> externalKey{};
    std::array<std::uint8_t, 16> id{};

    static Protector Recovery(std::string password) { return {Kind::RecoveryPassword, std::move(password), {}, {}}; }
    static Protector Password(std::string password) { return {Kind::UserPassword, std::move(password), {}, {}}; }
    static Protector Clear() { return {Kind::ClearKey, {}, {}, {}}; }
    static Protector Startup(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 16>& id)
    {
        return {Kind::StartupKey, {}, key, id};
    }
};

enum class MetadataDamage {
    None,
    Garbled,    // 9 bytes of the description changed: CRC-32 and SHA-256 both fail
    ForgedCrc,  // encrypted size (+16) halved, CRC-32 recomputed: only the SHA-256 check fails
    Wiped,      // the copy's region is all zero
};

// The unencrypted volume as a function: fills [offset, offset + size) of it.
using PlaintextSource = std::function<void(std::uint64_t offset, std::uint8_t* out, std::size_t size)>;

struct SyntheticVolumeSettings {
    VolumeForm form = VolumeForm::Windows7;
    std::uint16_t method = 0x8004;
    std::uint32_t sectorSize = 512;
    std::uint64_t volumeSize = 4u << 20;
    // Conversion boundary: sectors stored below it are encrypted, the rest are plaintext.
    // 0 means the whole volume.
    std::uint64_t encryptedSize = 0;
    // Protector (VMK entry) order as stored.
    std::vector<Protector> protectors;
    bool fvekBeforeVmks = false;
    // When non-zero, an erased entry (value type 0) with this many value bytes goes first; an odd
    // count leaves every later entry unaligned, as on volumes with a smart-card protector.
    std::uint16_t erasedEntryBytes = 0;
    std::array<MetadataDamage, 3> damage{};
    // Relocated volume-header sectors; 0 picks the form's usual amount (8 KiB on NTFS volumes,
    // 1 MiB standing in for the To Go discovery-volume area). Ignored on Vista.
    std::uint32_t relocatedSectors = 0;
    std::uint64_t seed = 1;
    // Empty: the seeded default (noise with a boot sector that records the volume size).
    PlaintextSource plaintext;
    // The volume is placed at imageOffset inside the image file, with imageTail bytes after it.
    // The tail and the last MiB before the volume hold noise, so that a reader that strays out
    // of the volume is caught; the rest of the prefix stays sparse, so offsets past 4 GiB are cheap.
    std::uint64_t imageOffset = 0;
    std::uint64_t imageTail = 0;
};

}  // namespace kb::synth
