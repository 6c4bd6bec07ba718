#pragma once
#include "byte_builder.h"
#include "fve_crypto.h"

#include <cstdint>
#include <string>

namespace kb::synth {

using Guid = std::array<std::uint8_t, 16>;

// Entry roles (entry header +2).
namespace entry_type {
constexpr std::uint16_t kProperty = 0x0000;  // nested, no role of its own
constexpr std::uint16_t kVmk = 0x0002;
constexpr std::uint16_t kFvek = 0x0003;
constexpr std::uint16_t kStartupKey = 0x0006;  // the external key of a .BEK file
constexpr std::uint16_t kDescription = 0x0007;
constexpr std::uint16_t kVolumeHeaderBlock = 0x000F;
constexpr std::uint16_t kRecoveryPasswordCopy = 0x0012;
constexpr std::uint16_t kStretchedKeyCopy = 0x0013;
}  // namespace entry_type

// Value layouts (entry header +4).
namespace value_type {
constexpr std::uint16_t kErased = 0x0000;
constexpr std::uint16_t kKey = 0x0001;
constexpr std::uint16_t kString = 0x0002;
constexpr std::uint16_t kStretchKey = 0x0003;
constexpr std::uint16_t kUseKey = 0x0004;
constexpr std::uint16_t kAesCcm = 0x0005;
constexpr std::uint16_t kVmk = 0x0008;
constexpr std::uint16_t kExternalKey = 0x0009;
constexpr std::uint16_t kOffsetAndSize = 0x000F;
}  // namespace value_type

// VMK protection types (VMK value +26).
namespace protection {
constexpr std::uint16_t kClearKey = 0x0000;
constexpr std::uint16_t kStartupKey = 0x0200;
constexpr std::uint16_t kRecoveryPassword = 0x0800;
constexpr std::uint16_t kUserPassword = 0x2000;
}  // namespace protection

// Flags of key payloads (key value +0).
namespace key_flags {
constexpr std::uint32_t kRecoveryPasswordBytes = 0x1000;
constexpr std::uint32_t kClearKey = 0x2000;
constexpr std::uint32_t kStartupKey = 0x2002;
constexpr std::uint32_t kVmk = 0x2003;
constexpr std::uint32_t kMetadataHash = 0x2005;
constexpr std::uint32_t kUserPasswordStretched = 0x2007;
constexpr std::uint32_t kRecoveryStretched = 0x2008;
}  // namespace key_flags

// Stretch-key methods (stretch-key value +0).
constexpr std::uint32_t kStretchRecoveryPassword = 0x1000;
constexpr std::uint32_t kStretchUserPassword = 0x1001;

// An on-disk entry: u16 size (header included), u16 role, u16 value type, u16 version (1; the
// Windows 11 clear-key VMK entry has 3).
Bytes Entry(std::uint16_t entryType, std::uint16_t valueType, const Bytes& value, std::uint16_t version = 1);

// A decrypted key payload: the same header with version 0, flags, key bytes.
Bytes KeyPayload(std::uint32_t flags, const Bytes& key);

Bytes KeyValue(std::uint32_t flags, const Bytes& key);
Bytes StringValue(const std::u16string& text);
Bytes StretchKeyValue(std::uint32_t method, const Salt& salt, const Bytes& nestedEntries);
Bytes VmkValue(const Guid& id, std::uint64_t filetime, std::uint16_t protectionType, const Bytes& nestedEntries);
Bytes OffsetAndSizeValue(std::uint64_t offset, std::uint64_t size);
// A use-key value: u16 method (0x2002 startup key), u16 0, nested entries.
Bytes UseKeyValue(std::uint16_t method, const Bytes& nestedEntries);
// An external-key value: GUID, FILETIME, nested entries.
Bytes ExternalKeyValue(const Guid& id, std::uint64_t filetime, const Bytes& nestedEntries);

// Hands out AES-CCM nonces: FILETIME || u32 counter, the counter rising by one per wrap.
class NonceCounter
{
public:
    NonceCounter(std::uint64_t filetime, std::uint32_t first) : m_filetime(filetime), m_next(first) {}
    Nonce Take();
    std::uint32_t Next() const { return m_next; }

private:
    std::uint64_t m_filetime;
    std::uint32_t m_next;
};

// An AES-CCM value (nonce, tag, ciphertext) wrapping a key payload.
Bytes CcmValue(const Key256& wrappingKey, const Nonce& nonce, const Bytes& payload);

}  // namespace kb::synth
