// Finding the recovery passwords and their key IDs in the files Windows saves and in pages copied
// from an online account, in every encoding those come in.
#include "keys/recovery_key_text.h"
#include "keys/utf8_text.h"

#include <gtest/gtest.h>

namespace kb::keys {

// Found keys compare and print field by field.
bool operator==(const FoundRecoveryKey& a, const FoundRecoveryKey& b)
{
    // Only the password and the identifier are compared, which lets EXPECT_EQ compare whole
    // vectors of found keys.
    return a.password == b.password && a.identifier == b.identifier;
}

// gtest calls this to print a key as "password [identifier]" in failure messages.
void PrintTo(const FoundRecoveryKey& k, std::ostream* os) { *os << k.password << " [" << k.identifier << "]"; }

}  // namespace kb::keys

namespace {

using kb::keys::FoundRecoveryKey;

// Two well-formed passwords of eight six-digit groups. kKeyA belongs to the 64311DEA identifier in
// every sample.
const char* const kKeyA = "235818-357951-253979-013365-241120-245575-342914-591910";
const char* const kKeyB = "042647-302313-590458-071500-554323-116567-412181-516978";

// In this wording, lines end with CRLF and the identifier and key each sit on their own
// tab-indented line after a heading. The search has to pair them across the blank lines between
// them.
const std::string kWindowsFile = std::string("BitLocker Drive Encryption recovery key\r\n\r\n") +
                                 "To verify that this is the correct recovery key, compare the start of the following "
                                 "identifier with the identifier value displayed on your PC.\r\n\r\nIdentifier:\r\n\r\n"
                                 "\t64311DEA-4587-4029-924A-BA299647998E\r\n\r\nIf the above identifier matches the one "
                                 "displayed by your PC, then use the following key to unlock your drive.\r\n\r\n"
                                 "Recovery Key:\r\n\r\n\t" + kKeyA + "\r\n\r\nIf the above identifier doesn't match "
                                 "the one displayed by your PC, then this isn't the right key to unlock your drive.\r\n";
// The same layout with Chinese headings. The search cannot rely on English words to find the
// identifier and key.
const std::string kChineseFile = std::string("BitLocker 驱动器加密恢复密钥\r\n\r\n若要验证这是否为正确的恢复密钥,请将以下标识符的开头与电脑上显示的标识符值进行比较。\r\n\r\n") +
                                 "标识符:\r\n\r\n\t64311DEA-4587-4029-924A-BA299647998E\r\n\r\n恢复密钥:\r\n\r\n\t" + kKeyA +
                                 "\r\n";
// This wording gives a truncated identification line before the full one, and the expected result
// takes the full GUID.
const std::string kOlderFile = std::string("BitLocker Drive Encryption Recovery Key\r\n") +
                               "The recovery key is used to recover the data on a BitLocker protected drive.\r\n\r\n"
                               "To verify that this is the correct recovery key compare the identification with what "
                               "is presented on the recovery screen.\r\n\r\nRecovery key identification: 64311DEA-4587-40\r\n"
                               "Full recovery key identification: 64311DEA-4587-4029-924A-BA299647998E\r\n\r\n"
                               "BitLocker Recovery Key:\r\n" + kKeyA + "\r\n";
// A tab-separated table with a header row. Each row pairs an 8-hex-digit Key ID with its key, and
// the expected results keep the rows in table order.
const std::string kAccountPage = std::string("BitLocker recovery keys\nKey ID\tRecovery Key\tDevice Name\tKey upload date\tDrive\n") +
                                 "B4454890\t529573-278784-259347-197835-171457-264044-610280-313269\tDESKTOP-1\t3/1/2024\tOS Volume\n"
                                 "64311DEA\t" + kKeyA + "\tDESKTOP-2\t5/6/2024\tData Volume\n"
                                 "3FD763F9\t" + kKeyB + "\tLAPTOP\t7/8/2024\tOS Volume\n";

// Adds the optional EF BB BF mark, then copies the text bytes unchanged, so bytes that are not
// UTF-8 (the code-page case) pass through as they are.
std::vector<std::uint8_t> Utf8Bytes(const std::string& text, bool mark)
{
    std::vector<std::uint8_t> bytes;
    if (mark)
        bytes = {0xEF, 0xBB, 0xBF};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Decodes the UTF-8 text to code points and writes each one as 16-bit units in the chosen byte
// order, after an optional FEFF mark. A code point at or above 0x10000 becomes a surrogate pair.
// For example, U+10000 gives 0x10000 − 0x10000 = 0, so it is written as D800 then DC00.
std::vector<std::uint8_t> Utf16Bytes(const std::string& text, bool littleEndian, bool mark)
{
    std::u32string points;
    kb::keys::DecodeUtf8(text, &points);
    std::vector<std::uint8_t> bytes;
    // The cast keeps the low 8 bits of each shifted value, so each call writes two bytes, with the
    // low byte first for little-endian.
    const auto put = [&](char32_t unit) {
        bytes.push_back(static_cast<std::uint8_t>(littleEndian ? unit : unit >> 8));
        bytes.push_back(static_cast<std::uint8_t>(littleEndian ? unit >> 8 : unit));
    };
    if (mark)
        put(0xFEFF);
    for (char32_t c : points) {
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return bytes;
}

// One decoding case: a label for the trace, the raw file bytes, the file name passed to the
// search, and the keys expected in order.
struct FileCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string fileName;
    std::vector<FoundRecoveryKey> expected;
};

TEST(RecoveryKeyText, FindsEveryKeyWithItsId)
{
    const std::string id = "64311DEA-4587-4029-924A-BA299647998E";
    // An 8-bit code page: the Chinese words are GBK bytes, which are no UTF-8.
    std::string ansi = "BitLocker \xBB\xD6\xB8\xB4\xC3\xDC\xD4\xBF\r\n\xB1\xEA\xCA\xB6\xB7\xFB:\r\n" + id + "\r\n" + kKeyA + "\r\n";
    // The cases cover byte-order marks present and missing, both UTF-16 byte orders, UTF-8, and an
    // 8-bit code page. In "key alone", the file name supplies a lower-case GUID and the result
    // gives it upper-cased. The "no key" case shows that a run of seven digits in front, or only
    // seven groups, yields nothing. No key is taken from part of a longer run.
    const FileCase cases[] = {
        {"windows, UTF-16LE with mark", Utf16Bytes(kWindowsFile, true, true), "x.TXT", {{kKeyA, id}}},
        {"chinese, UTF-16LE with mark", Utf16Bytes(kChineseFile, true, true), "x.TXT", {{kKeyA, id}}},
        {"chinese, UTF-16BE with mark", Utf16Bytes(kChineseFile, false, true), "x.TXT", {{kKeyA, id}}},
        {"windows, UTF-16LE without mark", Utf16Bytes(kWindowsFile, true, false), "x.TXT", {{kKeyA, id}}},
        {"chinese, UTF-8 with mark", Utf8Bytes(kChineseFile, true), "x.TXT", {{kKeyA, id}}},
        {"older wording, UTF-8", Utf8Bytes(kOlderFile, false), "x.TXT", {{kKeyA, id}}},
        {"8-bit code page", Utf8Bytes(ansi, false), "x.TXT", {{kKeyA, id}}},
        {"account page", Utf8Bytes(kAccountPage, false), "keys.txt",
         {{"529573-278784-259347-197835-171457-264044-610280-313269", "B4454890"}, {kKeyA, "64311DEA"}, {kKeyB, "3FD763F9"}}},
        {"key alone, ID from the file name", Utf8Bytes(std::string(kKeyB) + "\n", false),
         "BitLocker Recovery Key 3fd763f9-74c7-4e90-8fa2-1f6a2e2b4e0c.TXT",
         {{kKeyB, "3FD763F9-74C7-4E90-8FA2-1F6A2E2B4E0C"}}},
        {"no key: a longer run of digits and a short key", Utf8Bytes("1235818-357951-253979-013365-241120-245575-342914-591910\n"
                                                                     "357951-253979-013365-241120-245575-342914-591910\n", false),
         "x.txt", {}},
        {"empty", {}, "x.txt", {}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first turns the bytes into text, then searches that text together with the
        // file name. SCOPED_TRACE labels any failure with the case name.
        EXPECT_EQ(kb::keys::FindRecoveryKeys(kb::keys::DecodeKeyFileText(c.bytes), c.fileName), c.expected);
    }
}

// A query matches when it equals the whole GUID, ignoring case, or exactly its first eight-digit
// group. A longer prefix and the empty string do not match.
TEST(RecoveryKeyText, IdentifiersMatchWholeOrByTheirFirstEightDigits)
{
    const std::string guid = "64311DEA-4587-4029-924A-BA299647998E";
    EXPECT_TRUE(kb::keys::IdentifierMatches("64311dea-4587-4029-924a-ba299647998e", guid));
    EXPECT_TRUE(kb::keys::IdentifierMatches("64311DEA", guid));
    EXPECT_FALSE(kb::keys::IdentifierMatches("64311DEB", guid));
    EXPECT_FALSE(kb::keys::IdentifierMatches("64311DEA-4587", guid)) << "a part other than the first group";
    EXPECT_FALSE(kb::keys::IdentifierMatches("", guid));
}

// The result is the first line, stopping at CR or LF. With a mark it is decoded from UTF-16 in
// either byte order and returned as UTF-8. Without a mark, 8-bit bytes stay as they are.
TEST(PasswordFileLine, DecodesUtf16AndTakesTheFirstLine)
{
    EXPECT_EQ(kb::keys::PasswordFileLine(Utf16Bytes("p\xC3\xA4ss\xF0\x9F\x94\x91\r\nsecond", true, true)),
              "p\xC3\xA4ss\xF0\x9F\x94\x91");
    EXPECT_EQ(kb::keys::PasswordFileLine(Utf16Bytes("p\xC3\xA4ss\nx", false, true)), "p\xC3\xA4ss");
    EXPECT_EQ(kb::keys::PasswordFileLine(Utf8Bytes("anaconda\n", true)), "anaconda");
    EXPECT_EQ(kb::keys::PasswordFileLine(Utf8Bytes("anaconda\xA3\r\n", false)), "anaconda\xA3") << "8-bit bytes stay";
}

}  // namespace
