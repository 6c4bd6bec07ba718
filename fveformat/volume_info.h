#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fveformat/protector_list.h"
#include "fveformat/volume_header.h"
#include "fveformat/volume_recognition.h"

namespace kb::bitlocker {

// One metadata copy the volume names, and whether it checked out (signature, sizes, CRC-32, and
// it lists its own offset among the copies).
struct MetadataCopyState {
    std::uint64_t offset = 0;  // volume offset
    bool intact = false;
};

// How far the encryption of a volume went, from the metadata's state fields (+12, +14) and sizes.
enum class ConversionState {
    Encrypted,           // state 4, the encrypted size covers the whole volume
    PartiallyEncrypted,  // encrypted up to the encrypted size: a conversion not finished or paused
    Decrypted,           // state 1: the metadata is still there, the data is not encrypted
    Unknown,             // any other state code
};

// What a volume's header and metadata say in the clear, before any key: enough for the user to
// tell volumes apart and to know which of their saved keys fits.
struct VolumeInfo {
    VolumeForm form = VolumeForm::Windows7;
    bool fromHeader = true;           // false: taken from a metadata copy, the header being gone
    std::uint32_t bytesPerSector = 0;  // the header's field; 0 when the header is gone
    Guid volumeGuid{};
    // The description string as stored, up to its NUL; nullopt when the metadata has none. Raw
    // UTF-16 units: it may be invalid or very long, and is shown only through a display form.
    std::optional<std::u16string> description;
    std::uint64_t created = 0;  // FILETIME of the metadata
    std::uint16_t method = 0;   // encryption method code, 0x8000..0x8005
    // The size the scan and the decryption take: the header's own record of it where it has
    // one (Vista, To Go), else the metadata's (+16).
    std::uint64_t volumeSize = 0;
    std::uint64_t encryptedSize = 0;  // metadata +16
    std::uint16_t currentState = 0, nextState = 0;
    std::vector<KeyProtector> protectors;
    std::vector<MetadataCopyState> copies;
    std::size_t chosenCopy = 0;   // the copy everything above comes from
    bool copiesDisagree = false;  // an intact copy names another volume GUID than the chosen one
};

ConversionState ConversionStateOf(const VolumeInfo& info);

// The method's usual name ("AES-128-XTS", "AES-256-CBC+Elephant"); nullptr for a code that is
// none of the six.
const char* MethodName(std::uint16_t method);

// Reads the information of the volume whose first byte read counts from. It comes from the first
// metadata copy the header names that checks out, as the decryption chooses; where the header is
// gone or none of its copies checks out, from the copy at copyOffset, the volume offset a scan
// found one at (0: none known). Copies that name another volume are never mixed in: they only
// set copiesDisagree. nullopt when no copy that checks out is found so. Reads the header and the
// metadata copies, nothing else.
std::optional<VolumeInfo> ReadVolumeInfo(const VolumeReader& read, std::uint64_t copyOffset = 0);

}  // namespace kb::bitlocker
