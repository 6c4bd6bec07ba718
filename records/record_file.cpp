/*
 * Supplies the pieces the record formats share: a CRC-32 check line appended to a text body and
 * verified on load, an atomic save and a whole-file load, lowercase hex, and a text form of a
 * FileIdentity with a parser that accepts exactly what IdentityFields writes. SameFileOrName
 * compares identities by kind, falling back to equal non-empty names.
 */
#include "records/record_file.h"

#include "base/crc32.h"
#include "platform/atomic_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kb::records {

namespace {

std::string CheckLine(const std::string& body)
{
    char line[32];
    // "crc32 ", eight digits and a newline make 15 characters, which always fit the buffer.
    std::snprintf(line, sizeof line, "crc32 %08x\n",
                  static_cast<unsigned>(Crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
    return line;
}

const char* KindName(platform::FileKind kind)
{
    switch (kind) {
    case platform::FileKind::Regular: return "file";
    case platform::FileKind::BlockDevice: return "device";
    default: return "other";
    }
}

}  // namespace

std::string WithCheckLine(const std::string& body)
{
    return body + CheckLine(body);
}

std::optional<std::string> CheckedBody(const std::string& text)
{
    // The check line is the last line, and it covers everything before it.
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    // Searching from size-2 skips the final newline and finds the one that ends the body. Text
    // with no line before the check line is rejected.
    const std::size_t lastLine = text.rfind('\n', text.size() - 2);
    if (lastLine == std::string::npos)
        return std::nullopt;
    std::string body = text.substr(0, lastLine + 1);
    // The body keeps its trailing newline, so the CRC covers exactly the bytes before the check
    // line. Any change to either part fails this comparison.
    if (text.compare(lastLine + 1, std::string::npos, CheckLine(body)) != 0)
        return std::nullopt;
    return body;
}

bool SaveRecordText(const std::string& path, const std::string& text)
{
    return platform::WriteFileAtomically(path, text.data(), text.size());
}

std::optional<std::string> LoadRecordText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string HexDigits(const std::uint8_t* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        // The high nibble is written first, so the digits read in byte order.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool SameFileOrName(const platform::FileIdentity& a, const std::string& nameA, const platform::FileIdentity& b,
                    const std::string& nameB)
{
    // Block devices match on specialDevice alone, regular files on device and inode. Kind Other
    // never matches by identity, only by name.
    const bool sameFile = a.kind == b.kind && a.kind != platform::FileKind::Other &&
                          (a.kind == platform::FileKind::BlockDevice
                               ? a.specialDevice == b.specialDevice
                               : a.device == b.device && a.inode == b.inode);
    // Empty names never match, so two identities without a path are not the same by name.
    return sameFile || (!nameA.empty() && nameA == nameB);
}

std::string IdentityFields(const platform::FileIdentity& identity)
{
    return std::string(KindName(identity.kind)) + ' ' + std::to_string(identity.device) + ' ' +
           std::to_string(identity.inode) + ' ' + std::to_string(identity.specialDevice);
}

bool ParseIdentityFields(const std::string& fields, platform::FileIdentity* identity)
{
    std::istringstream line(fields);
    std::string kind, rest;
    platform::FileIdentity parsed;
    // All four fields must read, and a fifth token rejects the line.
    if (!(line >> kind >> parsed.device >> parsed.inode >> parsed.specialDevice) || line >> rest)
        return false;
    if (kind == "file")
        parsed.kind = platform::FileKind::Regular;
    else if (kind == "device")
        parsed.kind = platform::FileKind::BlockDevice;
    else if (kind != "other")
        return false;
    *identity = parsed;
    return true;
}

}  // namespace kb::records
