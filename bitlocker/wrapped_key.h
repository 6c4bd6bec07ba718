#pragma once
#include <cstdint>
#include <optional>

#include "fveformat/metadata_entries.h"
#include "secret_bytes.h"

namespace kb::bitlocker {

// A decrypted key payload: a key entry with u32 flags (the key's kind) and the key bytes.
struct KeyPayload {
    std::uint32_t flags = 0;
    SecretBytes key;
};

// Unwraps an AES-CCM entry (value: 12-byte nonce, 16-byte tag, ciphertext) with a 32-byte
// AES-256 key. The tag sits in front of the ciphertext; there is no associated data.
// nullopt when the tag does not match or the plaintext is not a well-formed key entry.
std::optional<KeyPayload> UnwrapKey(const MetadataEntry& entry, const SecretBytes& key);

// Reads a plain key entry (value type 1: u32 flags, key bytes), as the clear key is stored.
std::optional<KeyPayload> ReadPlainKey(const MetadataEntry& entry);

}  // namespace kb::bitlocker
