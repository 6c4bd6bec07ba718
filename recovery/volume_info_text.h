#pragma once
#include "fveformat/volume_info.h"
#include "recovery/outcome_text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kb::recovery {

// How many characters of a stored description are shown; Windows writes a computer name, a drive
// letter or label and a date, far fewer.
constexpr std::size_t kDescriptionCharactersShown = 120;

// A stored description as UTF-8 that is safe to show anywhere, a terminal included: control and
// direction-changing characters and units that are not valid UTF-16 become \uXXXX, and past
// kDescriptionCharactersShown characters it is cut and ends in "...". A valid, ordinary description
// comes out as it is.
std::string DescriptionText(const std::u16string& stored);

// The volume or protector GUID as the command line's JSON gives it: lower case, no braces.
std::string GuidLowerText(const bitlocker::Guid& guid);

// A method or protection code as "0x0400".
std::string CodeText(std::uint16_t code);

// A FILETIME as ISO 8601 UTC, "2020-09-15T07:22:33Z"; empty for 0 (no time recorded).
std::string FileTimeText(std::uint64_t filetime);

// The words the JSON output uses.
const char* ProtectorTypeWord(bitlocker::ProtectorKind kind);  // "recovery-password", ...
const char* StateWord(bitlocker::ConversionState state);         // "encrypted", ...
const char* FormWord(bitlocker::VolumeForm form);                // "bitlocker", "to-go", "vista"
// "AES-128-XTS", ...; "unknown" for any other code.
const char* MethodWord(std::uint16_t method);

// The names of a protector kind for people, in both languages.
const OutcomeText& ProtectorKindText(bitlocker::ProtectorKind kind);

// One line of a volume's information: a label and its value, in the language asked for.
struct VolumeInfoLine {
    std::string label;
    std::string value;
};

// Everything the information says, as the window's information dialog and the command line's
// table show it, protectors and metadata copies one line each.
std::vector<VolumeInfoLine> VolumeInfoLines(const bitlocker::VolumeInfo& info, Language language);

// "Key ID: 294BC732" lines of the recovery-password protectors, in stored order. %1 the key ID.
extern const OutcomeText kKeyIdText;
// The protector kinds this program opens a volume with that the volume has, as one phrase
// ("恢复密钥、密码"); empty when it has none of them.
std::string AcceptedKeysText(const bitlocker::VolumeInfo& info, Language language);
// The decryption form's lines about the chosen volume: its description, the key ID of each
// recovery password, which kinds of key it accepts, and that its copies disagree.
std::vector<std::string> VolumeSummaryLines(const bitlocker::VolumeInfo& info, Language language);
// Whether the volume has a protector this program can open it with (a recovery password, a
// password or the clear key).
bool HasUsableProtector(const bitlocker::VolumeInfo& info);

// What the decryption form and the information say about a volume beyond its fields.
extern const OutcomeText kNoUsableProtectorText;  // no recovery password, password or clear key
extern const OutcomeText kCopiesDisagreeText;      // an intact copy names another volume
extern const OutcomeText kNoDescriptionText;       // the metadata holds no description
extern const OutcomeText kAcceptedKeysText;        // %1 the kinds, from AcceptedKeysText
// A BitLocker row whose metadata copies cannot be read (any more).
extern const OutcomeText kNoMetadataText;
// No volume whose metadata checks out: %1 the source, %2 the sector (or the byte offset when the
// place is not on a sector boundary).
extern const OutcomeText kNoVolumeAtSectorText;
extern const OutcomeText kNoVolumeAtByteText;

}  // namespace kb::recovery
