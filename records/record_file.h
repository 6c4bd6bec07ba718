#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_identity.h"

namespace kb::records {

// What the records this program keeps beside long work share (a decryption's, a scan's): plain
// text whose last line "crc32 <8 hex digits>" covers every byte before it, saved so that a crash
// leaves the old text or the new one whole.

// body with its check line added.
std::string WithCheckLine(const std::string& body);
// The text without its check line; nullopt when the line is missing or does not hold.
std::optional<std::string> CheckedBody(const std::string& text);

// Writes text whole or not at all (platform::WriteFileAtomically: "<path>.partial" beside it).
// False with errno set.
bool SaveRecordText(const std::string& path, const std::string& text);
// The whole file; nullopt when it cannot be read.
std::optional<std::string> LoadRecordText(const std::string& path);

// Lower-case hex digits of bytes, two a byte.
std::string HexDigits(const std::uint8_t* bytes, std::size_t size);

// Whether two names and identities reach the same file or device: the same identity (file system
// device and inode of a file, device number of a device), or the same name as given (a disk that
// came back under the same name after it was unplugged).
bool SameFileOrName(const platform::FileIdentity& a, const std::string& nameA, const platform::FileIdentity& b,
                    const std::string& nameB);

// The identity as one record line's fields, "<kind> <device> <inode> <device number>", and back.
std::string IdentityFields(const platform::FileIdentity& identity);
bool ParseIdentityFields(const std::string& fields, platform::FileIdentity* identity);

}  // namespace kb::records
