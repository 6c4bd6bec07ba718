/*
 * Turns a BitLocker volume's information into text: short words for JSON output and labelled
 * Chinese or English lines for people. Each lookup table pairs an enumerator with its word and
 * both language texts. Find picks a row and falls back to the table's last row for any value
 * without one. Stored UTF-16 descriptions become UTF-8, with characters that could disturb a
 * terminal escaped, and FILETIME values become ISO 8601 dates. VolumeInfoLines builds the full
 * labelled list, while VolumeSummaryLines and AcceptedKeysText give the shorter text of the
 * decryption form.
 */
#include "recovery/volume_info_text.h"

#include "partition/gpt_guid.h"

#include <cctype>
#include <cstdio>

namespace kb::recovery {

using bitlocker::ConversionState;
using bitlocker::ProtectorKind;
using bitlocker::VolumeForm;
using bitlocker::VolumeInfo;

namespace {

// Gives ProtectorTypeWord its word and ProtectorKindText its names. AcceptedKeysText walks the
// rows in table order.
struct KindRow {
    ProtectorKind kind;
    const char* word;
    OutcomeText text;
};

// In the order the accepted kinds are named.
const KindRow kKinds[] = {
    {ProtectorKind::RecoveryPassword, "recovery-password", {"恢复密钥", "recovery password"}},
    {ProtectorKind::Password, "password", {"密码", "password"}},
    {ProtectorKind::StartupKey, "startup-key", {"启动密钥(.BEK 文件)", "startup key (.BEK file)"}},
    {ProtectorKind::ClearKey, "clear-key", {"明文密钥(保护已暂停)", "clear key (protection suspended)"}},
    {ProtectorKind::SmartCard, "smart-card", {"智能卡", "smart card"}},
    {ProtectorKind::Tpm, "tpm", {"TPM", "TPM"}},
    {ProtectorKind::TpmPin, "tpm-pin", {"TPM+PIN", "TPM+PIN"}},
    {ProtectorKind::TpmStartupKey, "tpm-startup-key", {"TPM+启动密钥", "TPM+startup key"}},
    {ProtectorKind::TpmPinStartupKey, "tpm-pin-startup-key", {"TPM+PIN+启动密钥", "TPM+PIN+startup key"}},
    {ProtectorKind::Unknown, "unknown", {"未知保护器", "unknown"}},
};

// The labels of the information's lines.
const OutcomeText kGuidLabel = {"卷 GUID", "Volume GUID"};
const OutcomeText kDescriptionLabel = {"描述", "Description"};
const OutcomeText kCreatedLabel = {"创建时间(UTC)", "Created (UTC)"};
const OutcomeText kFormLabel = {"形式", "Form"};
const OutcomeText kMethodLabel = {"加密方法", "Method"};
const OutcomeText kSectorLabel = {"每扇区字节数", "Bytes per sector"};
const OutcomeText kSizeLabel = {"卷大小(字节)", "Volume size (bytes)"};
const OutcomeText kEncryptedLabel = {"已加密(字节)", "Encrypted (bytes)"};
const OutcomeText kStateLabel = {"状态", "State"};
const OutcomeText kProtectorLabel = {"保护器", "Protector"};
const OutcomeText kCopyLabel = {"元数据副本", "Metadata copy"};

// Values.
const OutcomeText kNotKnownText = {"未知", "unknown"};
// Shown in place of the empty text that FileTimeText gives for a zero FILETIME.
const OutcomeText kNoTimeText = {"未记录", "not recorded"};
// A form without a row in kForms is shown as the last row, the Vista one, because that is Find's
// fallback.
struct FormRow {
    VolumeForm form;
    const char* word;
    OutcomeText text;
};
const FormRow kForms[] = {
    {VolumeForm::Windows7, "bitlocker", {"BitLocker (Windows 7 及以后)", "BitLocker (Windows 7 and later)"}},
    {VolumeForm::ToGo, "to-go", {"BitLocker To Go", "BitLocker To Go"}},
    {VolumeForm::Vista, "vista", {"BitLocker (Windows Vista)", "BitLocker (Windows Vista)"}},
};

// %1 the encrypted size, %2 the state code.
struct StateRow {
    ConversionState state;
    const char* word;
    OutcomeText text;
};
// Unknown is last, so Find gives it to any state without a row. Only its text uses %2, the raw
// currentState, and only the partial row uses %1.
const StateRow kStates[] = {
    {ConversionState::Encrypted, "encrypted", {"已完全加密", "fully encrypted"}},
    {ConversionState::PartiallyEncrypted, "partially-encrypted",
     {"部分加密: 加密到第 %1 字节", "partially encrypted: up to byte %1"}},
    {ConversionState::Decrypted, "decrypted", {"已解密", "decrypted"}},
    {ConversionState::Unknown, "unknown", {"未知 (状态码 %2)", "unknown (state code %2)"}},
};

// The row of an enumerator in a table that has one per enumerator; the last row otherwise.
template <typename Row, std::size_t N, typename Value>
const Row& Find(const Row (&rows)[N], Value Row::*field, Value value)
{
    // When FindRow finds no row whose field equals value, the last row stands in.
    const Row* row = FindRow(rows, field, value);
    return row != nullptr ? *row : rows[N - 1];
}

const OutcomeText kCopyIntactText = {"偏移 %1: 完好", "offset %1: intact"};
const OutcomeText kCopyChosenText = {"偏移 %1: 完好, 信息取自此副本", "offset %1: intact, the information comes from it"};
const OutcomeText kCopyDamagedText = {"偏移 %1: 损坏或缺失", "offset %1: damaged or missing"};
// %1 is the word for unknown and %2 a code from CodeText, for a method or protector type that has
// no name.
const OutcomeText kUnknownCodeText = {"%1 (代码 %2)", "%1 (code %2)"};

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by range. For example U+00E9 is below
// 0x800, so it becomes 0xC0|0x03 = 0xC3 followed by 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Characters that move the cursor, change what a terminal does or reorder the text around them.
bool ShownEscaped(char32_t c)
{
    // The ranges cover C0 controls, DEL and C1 controls, zero-width and left/right marks, line and
    // paragraph separators and embedding/override controls, the U+2060 to U+206F format block, the
    // byte-order mark, and the interlinear annotation characters.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

void AppendEscape(std::string& out, char16_t unit)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(unit));
    out += text;
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

}  // namespace

std::string DescriptionText(const std::u16string& stored)
{
    std::string out;
    std::size_t shown = 0;
    std::size_t i = 0;
    // shown counts characters, not UTF-16 units. A valid surrogate pair advances i by two but
    // shown by one, so the cut falls after 120 characters however many units they take.
    for (; i < stored.size() && shown < kDescriptionCharactersShown; ++shown) {
        const char16_t unit = stored[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A high surrogate followed by a low one is combined into a single code point. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (high && i + 1 < stored.size() && stored[i + 1] >= 0xDC00 && stored[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (stored[i + 1] - 0xDC00));
            i += 2;
            continue;
        }
        // A surrogate without its partner cannot be encoded as UTF-8, so it is escaped, as are the
        // characters ShownEscaped names.
        if (high || low || ShownEscaped(unit))
            AppendEscape(out, unit);
        else
            AppendUtf8(out, unit);
        ++i;
    }
    // The marker is added only if units remain after the limit. A description of exactly 120
    // characters ends with i at its size and gets none.
    if (i < stored.size())
        out += "...";
    return out;
}

// Any 16-bit code fills the 8-byte buffer exactly: six characters and the terminator.
std::string CodeText(std::uint16_t code)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    return text;
}

// The cast to unsigned char keeps tolower defined for every byte of the text.
std::string GuidLowerText(const bitlocker::Guid& guid)
{
    std::string text = gpt::GuidText(guid);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string FileTimeText(std::uint64_t filetime)
{
    // A zero FILETIME gives empty text, which VolumeInfoLines replaces with kNoTimeText.
    if (filetime == 0)
        return {};
    // FILETIME counts 100 ns from 1601-01-01; days are turned into a civil date by the
    // proleptic Gregorian calendar, counted from 0000-03-01 so that leap days come last.
    const std::uint64_t seconds = filetime / 10000000;
    const std::uint64_t days = seconds / 86400 + 584694;  // 1601-01-01 counted from 0000-03-01
    const std::uint64_t daySecond = seconds % 86400;
    // An era is 400 years, or 146097 days. Traced for FILETIME 10000000 (one second): days 584694
    // gives era 4 and dayOfEra 306, then yearOfEra 0, dayOfYear 306, month 1, day 1 and year 1601.
    const std::uint64_t era = days / 146097, dayOfEra = days % 146097;
    // The divisions take out the leap days so far: one per 1460 days, one given back per 36524,
    // and a correction at day 146096 so the era's last day stays in year 399.
    const std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months take 153 days from March. dayOfYear 306 gives (1530 + 2) / 153 = 10, which is
    // January.
    const std::uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::uint64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::uint64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    // January and February belong to the year counted from the previous March, hence the added 1.
    const std::uint64_t year = era * 400 + yearOfEra + (month <= 2 ? 1 : 0);
    char text[40];
    std::snprintf(text, sizeof text, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ", static_cast<unsigned long long>(year),
                  static_cast<unsigned long long>(month), static_cast<unsigned long long>(day),
                  static_cast<unsigned long long>(daySecond / 3600), static_cast<unsigned long long>(daySecond / 60 % 60),
                  static_cast<unsigned long long>(daySecond % 60));
    return text;
}

// These three take the word from the row Find picks. A value without a row gets the last row's
// word: unknown for kinds and states, vista for forms.
const char* ProtectorTypeWord(ProtectorKind kind) { return Find(kKinds, &KindRow::kind, kind).word; }

const char* StateWord(ConversionState state) { return Find(kStates, &StateRow::state, state).word; }

const char* FormWord(VolumeForm form) { return Find(kForms, &FormRow::form, form).word; }

// Any method code that MethodName gives no name for becomes the word unknown.
const char* MethodWord(std::uint16_t method)
{
    const char* name = bitlocker::MethodName(method);
    return name != nullptr ? name : "unknown";
}

const OutcomeText& ProtectorKindText(ProtectorKind kind) { return Find(kKinds, &KindRow::kind, kind).text; }

const OutcomeText kKeyIdText = {"恢复密钥 ID: %1", "Key ID: %1"};
const OutcomeText kNoUsableProtectorText = {
    "此卷没有恢复密钥或密码保护器, 无法用恢复密钥或密码解密 (只能用 TPM、智能卡等在原电脑上解锁)。",
    "this volume has no recovery-password or password protector: no key you type opens it "
    "(only TPM, smart card or the like, on its own computer)"};
const OutcomeText kCopiesDisagreeText = {
    "元数据副本不一致: 有副本属于另一个卷 (GUID 不同), 信息只取自所用的副本。",
    "the metadata copies disagree: a copy names another volume GUID; the information comes from one copy only"};
const OutcomeText kNoDescriptionText = {"(无描述)", "(none)"};
const OutcomeText kAcceptedKeysText = {"此卷接受: %1", "Accepts: %1"};
const OutcomeText kNoMetadataText = {"无法读取此卷的元数据: 所有元数据副本都已损坏或无法读取。",
                                     "none of the volume's metadata copies can be read"};
const OutcomeText kNoVolumeAtSectorText = {"%1 的第 %2 扇区处没有元数据完好的 BitLocker 卷",
                                           "%1: no BitLocker volume with intact metadata at sector %2"};
const OutcomeText kNoVolumeAtByteText = {"%1 的第 %2 字节处没有元数据完好的 BitLocker 卷",
                                         "%1: no BitLocker volume with intact metadata at byte %2"};

// Walks kKinds in table order, so the phrase follows that order whatever order the protectors are
// stored in, and it names each row's kind at most once. Chinese joins the names with the
// enumeration comma, English with a comma and a space.
std::string AcceptedKeysText(const VolumeInfo& info, Language language)
{
    std::string text;
    for (const KindRow& row : kKinds) {
        if (!bitlocker::HasProtector(info.protectors, row.kind))
            continue;
        if (!text.empty())
            text += language == Language::Chinese ? "、" : ", ";
        text += In(row.text, language);
    }
    return text;
}

// The description line always comes first. Then comes one key-ID line for each protector with a
// non-empty key ID, in stored order, then the accepted kinds if there are any, then the
// disagreement warning.
std::vector<std::string> VolumeSummaryLines(const VolumeInfo& info, Language language)
{
    std::vector<std::string> lines;
    lines.push_back(std::string(In(kDescriptionLabel, language)) + ": " +
                    (info.description ? DescriptionText(*info.description) : In(kNoDescriptionText, language)));
    for (const bitlocker::KeyProtector& p : info.protectors)
        if (!p.keyId.empty())
            lines.push_back(FillText(In(kKeyIdText, language), {p.keyId}));
    const std::string accepted = AcceptedKeysText(info, language);
    if (!accepted.empty())
        lines.push_back(FillText(In(kAcceptedKeysText, language), {accepted}));
    if (info.copiesDisagree)
        lines.push_back(In(kCopiesDisagreeText, language));
    return lines;
}

// Any one of the three kinds is enough.
bool HasUsableProtector(const VolumeInfo& info)
{
    return bitlocker::HasProtector(info.protectors, ProtectorKind::RecoveryPassword) ||
           bitlocker::HasProtector(info.protectors, ProtectorKind::Password) ||
           bitlocker::HasProtector(info.protectors, ProtectorKind::ClearKey);
}

// The fixed lines come in this order: GUID, description, created, form, method, sector size, size,
// encrypted, state. After them come one line per protector, then one per metadata copy.
std::vector<VolumeInfoLine> VolumeInfoLines(const VolumeInfo& info, Language language)
{
    // label copies the text into a std::string, so both arms of each conditional below have the
    // same type.
    const auto label = [language](const OutcomeText& text) { return std::string(In(text, language)); };
    std::vector<VolumeInfoLine> lines;
    lines.push_back({label(kGuidLabel), GuidLowerText(info.volumeGuid)});
    lines.push_back({label(kDescriptionLabel),
                     info.description ? DescriptionText(*info.description) : label(kNoDescriptionText)});
    const std::string created = FileTimeText(info.created);
    lines.push_back({label(kCreatedLabel), created.empty() ? label(kNoTimeText) : created});
    lines.push_back({label(kFormLabel), label(Find(kForms, &FormRow::form, info.form).text)});
    // A method MethodName does not know is shown with its code. Code 0x1234 gives "unknown (code
    // 0x1234)" in English.
    const char* method = bitlocker::MethodName(info.method);
    lines.push_back({label(kMethodLabel),
                     method != nullptr ? std::string(method)
                                       : FillText(In(kUnknownCodeText, language), {label(kNotKnownText), CodeText(info.method)})});
    // Zero bytes per sector is shown as not known.
    lines.push_back({label(kSectorLabel), info.bytesPerSector != 0 ? Number(info.bytesPerSector) : label(kNotKnownText)});
    lines.push_back({label(kSizeLabel), Number(info.volumeSize)});
    lines.push_back({label(kEncryptedLabel), Number(info.encryptedSize)});
    // Both numbers are passed to every state's text, and each text uses only its own placeholder.
    const ConversionState state = bitlocker::ConversionStateOf(info);
    lines.push_back({label(kStateLabel), FillText(In(Find(kStates, &StateRow::state, state).text, language),
                                                  {Number(info.encryptedSize), Number(info.currentState)})});
    for (const bitlocker::KeyProtector& p : info.protectors) {
        std::string kind = In(ProtectorKindText(p.kind), language);
        // A protector of unknown kind also shows its raw protection type.
        if (p.kind == ProtectorKind::Unknown)
            kind = FillText(In(kUnknownCodeText, language), {kind, CodeText(p.protectionType)});
        std::string value = GuidLowerText(p.id) + "  " + kind;
        if (!p.keyId.empty())
            value += "  " + FillText(In(kKeyIdText, language), {p.keyId});
        lines.push_back({label(kProtectorLabel), value});
    }
    // Damage is checked first, so a damaged copy is reported as damaged even when k equals
    // chosenCopy.
    for (std::size_t k = 0; k < info.copies.size(); ++k) {
        const OutcomeText& text = !info.copies[k].intact ? kCopyDamagedText
                                  : k == info.chosenCopy ? kCopyChosenText
                                                         : kCopyIntactText;
        lines.push_back({label(kCopyLabel), FillText(In(text, language), {Number(info.copies[k].offset)})});
    }
    return lines;
}

}  // namespace kb::recovery
