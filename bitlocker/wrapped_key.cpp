/*
 * Gets key material out of metadata entries. UnwrapKey decrypts an AES-256-CCM value with a
 * 32-byte key and checks that the plaintext is itself a key entry. ReadPlainKey reads a key that
 * is stored unencrypted. Both return a KeyPayload of flags and key bytes, or nullopt.
 */
#include "wrapped_key.h"

#include "base/little_endian.h"

#include <memory>

#include <openssl/evp.h>

namespace kb::bitlocker {

namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeyEntryPrefix = kEntryHeaderSize + 4;  // header + u32 flags

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The tag is set before the key and nonce, and the whole ciphertext goes through a single
// EVP_DecryptUpdate call, which in CCM mode checks the tag and fails on a mismatch. No final call
// is made. plain must hold at least size bytes.
bool CcmDecrypt(const std::uint8_t* nonce, const std::uint8_t* tag, const std::uint8_t* ciphertext,
                std::size_t size, const SecretBytes& key, SecretBytes* plain)
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int outLength = 0;
    return ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ccm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, kNonceSize, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, const_cast<std::uint8_t*>(tag)) == 1 &&
           EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
           EVP_DecryptUpdate(ctx.get(), plain->data(), &outLength, ciphertext, static_cast<int>(size)) == 1 &&
           static_cast<std::size_t>(outLength) == size;
}

}  // namespace

std::optional<KeyPayload> UnwrapKey(const MetadataEntry& entry, const SecretBytes& key)
{
    if (entry.valueType != kValueAesCcm || key.size() != 32)
        return std::nullopt;
    // The value must hold the nonce, the tag and at least a key entry's header and flags. For
    // example, a 100-byte value leaves 72 bytes of plaintext.
    if (entry.valueSize < kNonceSize + kTagSize + kKeyEntryPrefix)
        return std::nullopt;
    const std::size_t size = entry.valueSize - kNonceSize - kTagSize;
    SecretBytes plain(size);
    if (!CcmDecrypt(entry.value, entry.value + kNonceSize, entry.value + kNonceSize + kTagSize, size, key, &plain))
        return std::nullopt;
    // The payload is a key entry whose size field covers exactly the payload. Its version
    // field is 0, unlike entries on disk, so it is not checked.
    if (Le16(plain.data()) != size || Le16(plain.data() + 4) != kValueKey)
        return std::nullopt;
    KeyPayload payload;
    payload.flags = Le32(plain.data() + kEntryHeaderSize);
    // The key is every byte after the header and flags, so its length follows from the size the
    // entry gives itself.
    payload.key = SecretBytes(plain.data() + kKeyEntryPrefix, size - kKeyEntryPrefix);
    return payload;
}

std::optional<KeyPayload> ReadPlainKey(const MetadataEntry& entry)
{
    // The four flag bytes must be present; a value of exactly 4 bytes gives an empty key.
    if (entry.valueType != kValueKey || entry.valueSize < 4)
        return std::nullopt;
    KeyPayload payload;
    payload.flags = Le32(entry.value);
    payload.key = SecretBytes(entry.value + 4, entry.valueSize - 4);
    return payload;
}

}  // namespace kb::bitlocker
