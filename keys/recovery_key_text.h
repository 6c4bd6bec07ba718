#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kb::keys {

// A recovery password found in a text and the key ID written with it.
struct FoundRecoveryKey {
    std::string password;    // "dddddd-dddddd-...", as written (groups not checked here)
    std::string identifier;  // upper case: a whole key ID (GUID) or its first 8 digits; empty: none
};

// The text of a key file as code points: UTF-16LE or UTF-16BE with a byte-order mark, UTF-16LE
// without one (as some tools save it), UTF-8 with or without its mark, else an 8-bit code page of
// which only ASCII matters (the digits, the key IDs); other bytes become U+FFFD.
std::u32string DecodeKeyFileText(const std::vector<std::uint8_t>& bytes);

// The recovery passwords of a text: the files Windows saves ("BitLocker Recovery Key <ID>.TXT",
// "BitLocker 恢复密钥 <ID>.TXT", older "Recovery key identification: ..."), and pages copied from
// an online account with several keys in "Key ID" and "Recovery Key" columns. A password is
// 8 groups of 6 digits joined by dashes; its key ID is the last one written before it since the
// previous password, else, for a file with one password, the one in the file's name.
std::vector<FoundRecoveryKey> FindRecoveryKeys(const std::u32string& text, const std::string& fileName = {});

// Whether a key ID as found (whole, or its first 8 digits as an account page shows it) names the
// protector of a GUID in text form; letter case does not matter.
bool IdentifierMatches(const std::string& found, const std::string& protectorGuid);

}  // namespace kb::keys
