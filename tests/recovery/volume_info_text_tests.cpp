// How a volume's information is shown: a description from a damaged or hostile disk never puts
// a control character on a terminal and is cut when absurdly long; times, GUIDs and the lines of
// the information dialog and the command line's table.
#include "recovery/volume_info_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kb::recovery;
using kb::bitlocker::KeyProtector;
using kb::bitlocker::ProtectorKind;
using kb::bitlocker::VolumeInfo;

namespace {

// No byte below 0x20, DEL, or a C1 control / bidirectional override as UTF-8.
bool HasNoControl(const std::string& text)
{
    // Walks the UTF-8 bytes: C2 followed by 80..9F encodes U+0080..U+009F, the C1 controls, and E2
    // 80 AA..AE encodes U+202A..U+202E, the bidirectional embeddings and overrides; U+202E, for
    // instance, is E2 80 AE.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false;
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            static_cast<unsigned char>(text[i + 2]) >= 0xAA && static_cast<unsigned char>(text[i + 2]) <= 0xAE)
            return false;
    }
    return true;
}

}  // namespace

TEST(VolumeInfoText, Descriptions)
{
    const std::u16string longText(5000, u'x');
    struct Case {
        const char* what;
        std::u16string stored;
        std::string expected;
    };
    const Case cases[] = {
        {"ordinary", u"DESKTOP-LG39GVP E: 15/09/2020", "DESKTOP-LG39GVP E: 15/09/2020"},
        {"empty", u"", ""},
        {"Chinese label", u"我的电脑 D: 2020/9/15", "我的电脑 D: 2020/9/15"},
        {"surrogate pair", u"A\U0001F600B", "A\xF0\x9F\x98\x80" "B"},
        {"terminal escape", u"PC\x1B[2J C:", "PC\\u001B[2J C:"},
        {"line break and tab", u"a\nb\tc\r", "a\\u000Ab\\u0009c\\u000D"},
        {"DEL and C1", u"a\x7F\x9B" u"b", "a\\u007F\\u009Bb"},
        {"right-to-left override", u"abc\x202Etxt.exe", "abc\\u202Etxt.exe"},
        {"lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a\\uD800b"},
        {"lone low surrogate at the end", std::u16string(u"a") + char16_t(0xDC00), "a\\uDC00"},
        {"high surrogate at the end", std::u16string(u"a") + char16_t(0xDBFF), "a\\uDBFF"},
        {"exactly as many as shown", std::u16string(kDescriptionCharactersShown, u'y'),
         std::string(kDescriptionCharactersShown, 'y')},
        {"one more than shown", std::u16string(kDescriptionCharactersShown + 1, u'y'),
         std::string(kDescriptionCharactersShown, 'y') + "..."},
        {"absurdly long", longText, std::string(kDescriptionCharactersShown, 'x') + "..."},
    };
    for (const Case& c : cases) {
        const std::string shown = DescriptionText(c.stored);
        EXPECT_EQ(shown, c.expected) << c.what;
        EXPECT_TRUE(HasNoControl(shown)) << c.what;
    }
    // Every unit alone, and a long run of escapes, stays free of control characters and bounded.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const std::string shown = DescriptionText(std::u16string(3, static_cast<char16_t>(unit)));
        ASSERT_TRUE(HasNoControl(shown)) << unit;
    }
    const std::string escapes = DescriptionText(std::u16string(10000, u'\x1B'));
    EXPECT_EQ(escapes.size(), kDescriptionCharactersShown * 6 + 3);
}

TEST(VolumeInfoText, FileTimes)
{
    struct Case {
        std::uint64_t filetime;
        const char* expected;
    };
    // Values are FILETIME, 100-nanosecond steps since 1601-01-01 UTC, and 0 means no time. For
    // example, 132446281530000000 / 10^7 = 13244628153 s; minus the 11644473600 s up to 1970 this
    // leaves 1600154553 Unix seconds, which is 2020-09-15T07:22:33Z. The largest value gives a
    // five-digit year instead of wrapping.
    const Case cases[] = {
        {0, ""},
        {1, "1601-01-01T00:00:00Z"},
        {116444736000000000ull, "1970-01-01T00:00:00Z"},
        {132446281530000000ull, "2020-09-15T07:22:33Z"},
        {125911584000000000ull, "2000-01-01T00:00:00Z"},
        {125962560000000000ull, "2000-02-29T00:00:00Z"},
        {121138847990000000ull, "1984-11-15T23:59:59Z"},
        {~0ull, "60056-05-28T05:36:10Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTimeText(c.filetime), c.expected) << c.filetime;
}

TEST(VolumeInfoText, GuidsAndCodes)
{
    const kb::bitlocker::Guid guid = {0x09, 0x52, 0x59, 0x8F, 0xB9, 0xF5, 0xA0, 0x49,
                                      0x85, 0xD4, 0xCB, 0x8F, 0x80, 0x25, 0x8C, 0x27};
    // The first three groups are stored little-endian: bytes 09 52 59 8F print as 8f595209, B9 F5
    // as f5b9 and A0 49 as 49a0, while the last eight bytes print in order. KeyIdOf is that first
    // group in upper case.
    EXPECT_EQ(GuidLowerText(guid), "8f595209-f5b9-49a0-85d4-cb8f80258c27");
    EXPECT_EQ(kb::bitlocker::KeyIdOf(guid), "8F595209");
    EXPECT_EQ(CodeText(0x0400), "0x0400");
    EXPECT_STREQ(MethodWord(0x8001), "AES-256-CBC+Elephant");
    EXPECT_STREQ(MethodWord(0x8006), "unknown");
}

TEST(VolumeInfoText, AcceptedKeysAndWarnings)
{
    // Builds a VolumeInfo whose protectors carry nothing but a kind.
    const auto with = [](std::vector<ProtectorKind> kinds) {
        VolumeInfo info;
        for (ProtectorKind kind : kinds) {
            KeyProtector p;
            p.kind = kind;
            info.protectors.push_back(p);
        }
        return info;
    };
    struct Case {
        const char* what;
        VolumeInfo info;
        std::string chinese;
        bool usable;
    };
    // The text lists kinds in a fixed order whatever the stored order, and a kind stored twice is
    // named once. A TPM, TPM+PIN or smart card alone is not usable, while a clear key makes the
    // volume usable even next to a TPM.
    const Case cases[] = {
        {"recovery password and password, stored in the other order",
         with({ProtectorKind::Password, ProtectorKind::RecoveryPassword}), "恢复密钥、密码", true},
        {"TPM only", with({ProtectorKind::Tpm}), "TPM", false},
        {"TPM+PIN and smart card", with({ProtectorKind::TpmPin, ProtectorKind::SmartCard}), "智能卡、TPM+PIN", false},
        {"clear key", with({ProtectorKind::Tpm, ProtectorKind::ClearKey}), "明文密钥(保护已暂停)、TPM", true},
        {"two recovery passwords", with({ProtectorKind::RecoveryPassword, ProtectorKind::RecoveryPassword}), "恢复密钥",
         true},
        {"none", with({}), "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AcceptedKeysText(c.info, Language::Chinese), c.chinese) << c.what;
        EXPECT_EQ(HasUsableProtector(c.info), c.usable) << c.what;
    }
    EXPECT_EQ(AcceptedKeysText(with({ProtectorKind::RecoveryPassword, ProtectorKind::StartupKey}), Language::English),
              "recovery password, startup key (.BEK file)");
}

// Every field has its line, protectors and copies one each; an unknown code is named.
TEST(VolumeInfoText, Lines)
{
    VolumeInfo info;
    info.volumeGuid = {0x09, 0x52, 0x59, 0x8F, 0xB9, 0xF5, 0xA0, 0x49, 0x85, 0xD4, 0xCB, 0x8F, 0x80, 0x25, 0x8C, 0x27};
    info.description = u"PC\x1B E:";
    info.created = 132446281530000000ull;
    info.method = 0x8004;
    info.bytesPerSector = 512;
    info.volumeSize = 1000;
    info.encryptedSize = 400;
    // State 5 is shown as partial encryption, with encryptedSize giving the byte it reaches.
    info.currentState = 5;
    KeyProtector recovery;
    // Only the first four id bytes are set, and like the volume GUID they print reversed, 32 C7 4B
    // 29 as 294bc732; keyId is shown as given.
    recovery.id = {0x32, 0xC7, 0x4B, 0x29};
    recovery.kind = ProtectorKind::RecoveryPassword;
    recovery.keyId = "294BC732";
    KeyProtector odd;
    odd.kind = ProtectorKind::Unknown;
    odd.protectionType = 0x4000;
    info.protectors = {recovery, odd};
    // Each copy is an offset and whether it is intact. Offsets 0x2000, 0x4000 and 0x6000 print as
    // 8192, 16384 and 24576, and chosenCopy 1 marks the second copy as the source.
    info.copies = {{0x2000, false}, {0x4000, true}, {0x6000, true}};
    info.chosenCopy = 1;
    const std::vector<std::string> expected = {
        "Volume GUID: 8f595209-f5b9-49a0-85d4-cb8f80258c27",
        "Description: PC\\u001B E:",
        "Created (UTC): 2020-09-15T07:22:33Z",
        "Form: BitLocker (Windows 7 and later)",
        "Method: AES-128-XTS",
        "Bytes per sector: 512",
        "Volume size (bytes): 1000",
        "Encrypted (bytes): 400",
        "State: partially encrypted: up to byte 400",
        "Protector: 294bc732-0000-0000-0000-000000000000  recovery password  Key ID: 294BC732",
        "Protector: 00000000-0000-0000-0000-000000000000  unknown (code 0x4000)",
        "Metadata copy: offset 8192: damaged or missing",
        "Metadata copy: offset 16384: intact, the information comes from it",
        "Metadata copy: offset 24576: intact",
    };
    std::vector<std::string> lines;
    for (const VolumeInfoLine& line : VolumeInfoLines(info, Language::English))
        lines.push_back(line.label + ": " + line.value);
    EXPECT_EQ(lines, expected);

    // The indexes below rely on every field keeping its line when empty, as the English list
    // shows: 1 description, 2 created, 4 method, 5 bytes per sector, 8 state and 9 first
    // protector. A bytesPerSector of 0 is unknown, and unknown method and state codes are shown
    // with their number.
    info.description.reset();
    info.created = 0;
    info.bytesPerSector = 0;
    info.method = 0x9000;
    info.currentState = 3;
    const std::vector<VolumeInfoLine> chinese = VolumeInfoLines(info, Language::Chinese);
    EXPECT_EQ(chinese[1].value, "(无描述)");
    EXPECT_EQ(chinese[2].value, "未记录");
    EXPECT_EQ(chinese[4].value, "未知 (代码 0x9000)");
    EXPECT_EQ(chinese[5].value, "未知");
    EXPECT_EQ(chinese[8].value, "未知 (状态码 3)");
    EXPECT_EQ(chinese[9].value, "294bc732-0000-0000-0000-000000000000  恢复密钥  恢复密钥 ID: 294BC732");
}
