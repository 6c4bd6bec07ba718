/*
 * Recovers the full-volume key from metadata copies. TryProtectors scans each copy's VMK entries
 * of the requested protection type and opens the VMK by that type's route: a stretched password
 * through StretchCache, a startup key directly, or a clear key stored beside the VMK. A copy
 * counts only when that VMK validates the copy's SHA-256 and unwraps its FVEK. On failure, the
 * result reports the furthest stage reached. UnlockVolume adds a clear-key attempt after the
 * requested credentials.
 */
#include "key_protectors.h"

#include "key_stretch.h"
#include "wrapped_key.h"

#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace kb::bitlocker {

namespace {

// An unwrapped payload of any other size is passed over, not returned.
constexpr std::size_t kVmkKeySize = 32;
constexpr std::size_t kSaltOffset = 4;  // stretch key value: u32 method, salt[16]
constexpr std::size_t kSaltSize = 16;

using Salt = std::array<std::uint8_t, kSaltSize>;

// Stretched keys by salt, so that the million-round stretch runs once per protector even
// when several metadata copies are tried.
class StretchCache
{
public:
    // Holds a reference to the initial key, so the cache must not outlive the credentials. In
    // TryProtectors it lives only for one call.
    explicit StretchCache(const SecretBytes& initial) : m_initial(initial) {}

    // A linear search by salt. The returned reference lasts only until a later call adds a salt,
    // because emplace_back may move the entries; OpenWithPassword uses it at once.
    const SecretBytes& KeyFor(const Salt& salt)
    {
        for (const auto& [known, key] : m_keys)
            if (known == salt)
                return key;
        m_keys.emplace_back(salt, StretchKey(m_initial, salt.data()));
        return m_keys.back().second;
    }

private:
    const SecretBytes& m_initial;
    std::vector<std::pair<Salt, SecretBytes>> m_keys;
};

// The VMK unwrapped by its own direct AES-CCM child; deeper CCM entries are escrow copies.
std::optional<SecretBytes> UnwrapVmk(const std::vector<MetadataEntry>& children, const SecretBytes& key)
{
    for (const MetadataEntry& child : children) {
        if (child.valueType != kValueAesCcm)
            continue;
        std::optional<KeyPayload> vmk = UnwrapKey(child, key);
        // The first AES-CCM child that unwraps to a 32-byte key wins. A failed unwrap or a wrong
        // size moves on to the next child.
        if (vmk && vmk->key.size() == kVmkKeySize)
            return std::move(vmk->key);
    }
    return std::nullopt;
}

std::optional<SecretBytes> OpenWithPassword(const std::vector<MetadataEntry>& children, StretchCache* cache)
{
    for (const MetadataEntry& child : children) {
        // Entries too short to hold a salt at offset 4 are skipped, not read past their end.
        if (child.valueType != kValueStretchKey || child.valueSize < kSaltOffset + kSaltSize)
            continue;
        Salt salt;
        std::memcpy(salt.data(), child.value + kSaltOffset, kSaltSize);
        if (std::optional<SecretBytes> vmk = UnwrapVmk(children, cache->KeyFor(salt)))
            return vmk;
    }
    return std::nullopt;
}

std::optional<SecretBytes> OpenWithClearKey(const std::vector<MetadataEntry>& children)
{
    for (const MetadataEntry& child : children) {
        // Any child that reads as a plain 32-byte key is tried against this VMK's AES-CCM
        // children.
        std::optional<KeyPayload> clear = ReadPlainKey(child);
        if (!clear || clear->key.size() != 32)
            continue;
        if (std::optional<SecretBytes> vmk = UnwrapVmk(children, clear->key))
            return vmk;
    }
    return std::nullopt;
}

bool ValidatesCopy(const FveBlock& copy, const SecretBytes& vmk)
{
    // A copy without a validation entry never validates, whatever the VMK.
    const std::optional<MetadataEntry> entry = copy.ValidationHashEntry();
    if (!entry)
        return false;
    const std::optional<KeyPayload> hash = UnwrapKey(*entry, vmk);
    if (!hash || hash->key.size() != SHA256_DIGEST_LENGTH)
        return false;
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(copy.Covered(), copy.CoveredSize(), digest);
    // The digest is compared in constant time.
    return CRYPTO_memcmp(digest, hash->key.data(), sizeof digest) == 0;
}

bool UnwrapFvek(const FveBlock& copy, const SecretBytes& vmk, VolumeKeys* keys)
{
    for (const MetadataEntry& entry : copy.Entries()) {
        if (entry.entryType != kEntryFvek || entry.valueType != kValueAesCcm)
            continue;
        // The first FVEK entry that unwraps wins. Its payload flags become the method, and keys is
        // written only on success.
        if (std::optional<KeyPayload> fvek = UnwrapKey(entry, vmk)) {
            keys->method = static_cast<std::uint16_t>(fvek->flags);
            keys->fvek = std::move(fvek->key);
            return true;
        }
    }
    return false;
}

// Tries every VMK of one protection type on every copy: with a password's stretched key, a
// startup key (only on the protector its key ID names), or the clear key stored in the VMK.
UnlockResult TryProtectors(const std::vector<FveBlock>& copies, const Credentials& credentials, VolumeKeys* keys)
{
    const std::uint16_t protection = credentials.protection;
    // Both password kinds take the stretch route, so the cache is built only for them.
    const bool password = protection == kProtectionRecoveryPassword || protection == kProtectionUserPassword;
    std::optional<StretchCache> cache;
    if (password)
        cache.emplace(credentials.initialKey);
    bool sawProtector = false, sawKeyId = false, openedVmk = false;
    for (std::size_t c = 0; c < copies.size(); ++c) {
        for (const MetadataEntry& entry : copies[c].Entries()) {
            if (VmkProtection(entry) != protection)
                continue;
            sawProtector = true;
            if (protection == kProtectionStartupKey) {
                // A startup key tries only the protector whose GUID equals its key ID.
                if (VmkGuid(entry) != credentials.keyId)
                    continue;
                sawKeyId = true;
            }
            const std::vector<MetadataEntry> children = NestedEntries(entry);
            std::optional<SecretBytes> vmk = password                               ? OpenWithPassword(children, &*cache)
                                             : protection == kProtectionStartupKey ? UnwrapVmk(children, credentials.initialKey)
                                                                                   : OpenWithClearKey(children);
            if (!vmk)
                continue;
            openedVmk = true;
            // The VMK is checked only against the copy it came from, and a copy that fails moves
            // the search on to further entries and copies.
            if (ValidatesCopy(copies[c], *vmk) && UnwrapFvek(copies[c], *vmk, keys)) {
                keys->copyIndex = c;
                keys->protection = protection;
                return UnlockResult::Unlocked;
            }
        }
    }
    // A VMK that opened somewhere outranks the other failures. Then a startup key with no matching
    // key ID, then a wrong password when protectors existed.
    if (openedVmk)
        return UnlockResult::MetadataDamaged;
    if (protection == kProtectionStartupKey && !sawKeyId)
        return UnlockResult::NoMatchingKeyId;
    return sawProtector ? UnlockResult::WrongPassword : UnlockResult::NoProtector;
}

}  // namespace

// No clear-key attempt, so a volume with suspended protection does not count as opened by these
// credentials.
UnlockResult UnlockWithCredentials(const std::vector<FveBlock>& copies, const Credentials& credentials,
                                   VolumeKeys* keys)
{
    return TryProtectors(copies, credentials, keys);
}

UnlockResult UnlockVolume(const std::vector<FveBlock>& copies, const Credentials& credentials, VolumeKeys* keys)
{
    UnlockResult result = UnlockResult::NoProtector;
    // With clear-key credentials, the first attempt would repeat the fallback, so it is skipped.
    if (credentials.protection != kProtectionClearKey) {
        result = TryProtectors(copies, credentials, keys);
        if (result == UnlockResult::Unlocked)
            return result;
    }
    // Credentials{} defaults to clear-key protection, so this attempt takes the clear-key route.
    const UnlockResult clear = TryProtectors(copies, Credentials{}, keys);
    // The first result is kept unless the clear key unlocked or the requested kind had no
    // protector. Example: a wrong password with no clear key yields WrongPassword, not
    // NoProtector.
    if (clear == UnlockResult::Unlocked || result == UnlockResult::NoProtector)
        return clear;
    return result;
}

}  // namespace kb::bitlocker
