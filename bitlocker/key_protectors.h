#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fveformat/fve_block.h"
#include "secret_bytes.h"

namespace kb::bitlocker {

// What the caller unlocks with: the SHA-256 initial key of a recovery or user password, the
// 32-byte key of a startup-key file with its key ID (the GUID of the protector it opens), or
// nothing (only a clear-key protector can open the volume then).
struct Credentials {
    std::uint16_t protection = kProtectionClearKey;
    SecretBytes initialKey;
    std::array<std::uint8_t, 16> keyId{};  // startup key only
};

// The volume's full-volume key, from the first metadata copy whose SHA-256 validated.
struct VolumeKeys {
    std::uint16_t method = 0;  // FVEK payload flags = encryption method
    SecretBytes fvek;
    std::size_t copyIndex = 0;  // index into the copies given to UnlockVolume
    std::uint16_t protection = kProtectionClearKey;  // the kind of protector that opened it
};

enum class UnlockResult {
    Unlocked,
    NoProtector,      // no protector of the requested kind, and no clear key
    WrongPassword,    // protectors of the kind exist, none accepted the password
    MetadataDamaged,  // the VMK opened but no copy's SHA-256 or FVEK checked out
    NoMatchingKeyId,  // a startup key whose key ID is no startup-key protector's GUID
};

// Password protectors first: every VMK of the requested protection type on every copy, in
// order (several recovery passwords may exist). A copy counts only when the VMK unwraps its
// validation hash to SHA-256 of the copy. When that fails, a clear-key protector (suspended
// protection) is tried as well.
UnlockResult UnlockVolume(const std::vector<FveBlock>& copies, const Credentials& credentials, VolumeKeys* keys);

// The credentials alone, without the clear key: whether they open the volume themselves.
UnlockResult UnlockWithCredentials(const std::vector<FveBlock>& copies, const Credentials& credentials,
                                   VolumeKeys* keys);

}  // namespace kb::bitlocker
