/*
 * Derives a job record's key check: HMAC-SHA-256, keyed with the volume key, over a fixed label
 * followed by the 16 GUID bytes, written as lowercase hex.
 */
#include "key_check.h"

#include "records/record_file.h"

#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace kb::bitlocker {

std::string KeyCheckValue(const SecretBytes& volumeKey, const std::array<std::uint8_t, 16>& volumeGuid)
{
    static const char kLabel[] = "kestrin-bitlocker job record key check";
    // sizeof - 1 leaves the label's terminating NUL out of the message.
    std::vector<std::uint8_t> message(kLabel, kLabel + sizeof kLabel - 1);
    message.insert(message.end(), volumeGuid.begin(), volumeGuid.end());
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // When HMAC fails, the result is an empty string, not a digest.
    if (HMAC(EVP_sha256(), volumeKey.data(), static_cast<int>(volumeKey.size()), message.data(), message.size(), digest,
             &length) == nullptr)
        return {};
    return records::HexDigits(digest, length);
}

}  // namespace kb::bitlocker
