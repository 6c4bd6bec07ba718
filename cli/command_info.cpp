/*
 * Implements the info command, which reads a BitLocker volume's header and metadata without a key
 * and prints what they say. RunInfo parses SOURCE and the placement options, and ReadVolumePlace
 * turns them into a source, a byte offset and a metadata position. ReadVolumeInfoAt then reads
 * from that place. A source that cannot be opened and a place with no volume at it are reported as
 * separate failures. A found volume is printed either as a single JSON Lines object, with
 * protectors and metadata copies nested as arrays, or as an aligned label and value table followed
 * by any warning notes.
 */
#include "cli/command_parser.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/volume_options.h"
#include "base/kb_types.h"
#include "recovery/volume_info_reading.h"
#include "recovery/volume_info_text.h"

#include <cstdio>

namespace kb::cli {

using namespace kb::recovery;
using kb::bitlocker::VolumeInfo;

namespace {

// Builds a JSON array with one object per protector, giving "[]" when there are none. key_id is
// added only when non-empty, and code only for an Unknown kind, so the raw protection type is
// still shown when no type word fits.
std::string ProtectorsJson(const VolumeInfo& info)
{
    std::string list;
    for (const kb::bitlocker::KeyProtector& p : info.protectors) {
        JsonLine protector;
        protector.Add("id", GuidLowerText(p.id)).Add("type", std::string(ProtectorTypeWord(p.kind)));
        if (!p.keyId.empty())
            protector.Add("key_id", p.keyId);
        if (p.kind == kb::bitlocker::ProtectorKind::Unknown)
            protector.Add("code", CodeText(p.protectionType));
        // The comma is skipped while list is still empty, so it falls only between elements.
        list += (list.empty() ? "" : ",") + protector.Text();
    }
    return "[" + list + "]";
}

// Same array shape as ProtectorsJson, with each metadata copy's offset and whether it is intact.
std::string CopiesJson(const VolumeInfo& info)
{
    std::string list;
    for (const kb::bitlocker::MetadataCopyState& copy : info.copies) {
        JsonLine line;
        line.Add("offset", copy.offset).Add("intact", copy.intact);
        list += (list.empty() ? "" : ",") + line.Text();
    }
    return "[" + list + "]";
}

void PrintJson(const VolumeInfo& info)
{
    JsonLine line;
    line.Add("volume_guid", GuidLowerText(info.volumeGuid));
    // A missing description and an empty creation time are written as null rather than left out,
    // so these keys are present in every object.
    if (info.description)
        line.Add("description", DescriptionText(*info.description));
    else
        line.AddNull("description");
    const std::string created = FileTimeText(info.created);
    if (created.empty())
        line.AddNull("created");
    else
        line.Add("created", created);
    line.Add("method", std::string(MethodWord(info.method)));
    // A method with no known name keeps its raw value in method_code next to the fallback method
    // word.
    if (kb::bitlocker::MethodName(info.method) == nullptr)
        line.Add("method_code", CodeText(info.method));
    // A zero sector size is reported as null, not 0.
    if (info.bytesPerSector != 0)
        line.Add("bytes_per_sector", static_cast<std::uint64_t>(info.bytesPerSector));
    else
        line.AddNull("bytes_per_sector");
    // ProtectorsJson and CopiesJson return ready JSON array text, which is why they go in through
    // AddRaw.
    line.Add("volume_size", info.volumeSize)
        .Add("encrypted_size", info.encryptedSize)
        .Add("state", std::string(StateWord(kb::bitlocker::ConversionStateOf(info))))
        .Add("form", std::string(FormWord(info.form)))
        .AddRaw("protectors", ProtectorsJson(info))
        .AddRaw("metadata_copies", CopiesJson(info))
        .Add("copies_disagree", info.copiesDisagree);
    PrintLine(line.Text());
}

void PrintTable(const VolumeInfo& info)
{
    for (const VolumeInfoLine& line : VolumeInfoLines(info, Language::English)) {
        char label[64];
        // Pads "label:" to 20 characters plus a space so the values line up. For example, "Size:"
        // is 5 characters, gets 15 spaces of padding and then one more space, so its value starts
        // at column 22. Labels over 63 bytes are cut by snprintf.
        std::snprintf(label, sizeof label, "%-20s ", (line.label + ":").c_str());
        PrintLine(label + line.value);
    }
    // These notes appear only in the table. In JSON, disagreeing copies are shown through
    // copies_disagree instead.
    if (info.copiesDisagree)
        PrintLine(std::string("Note: ") + kCopiesDisagreeText.english);
    if (!HasUsableProtector(info))
        PrintLine(std::string("Note: ") + kNoUsableProtectorText.english);
}

}  // namespace

int RunInfo(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("info"),
                          QStringLiteral("Show what a BitLocker volume's header and metadata say in the clear, without a "
                                         "key: its GUID, description, creation time, method, size, state, key protectors "
                                         "(with the key IDs of its recovery passwords) and metadata copies."));
    command.AddPositional(QStringLiteral("SOURCE"),
                          QStringLiteral("\\\\.\\PHYSICALDRIVE<n>, a block device or an image file."));
    AddVolumePlaceOptions(command);
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    VolumePlace place;
    exitCode = ReadVolumePlace(command, QStringLiteral("info"), &place);
    if (exitCode != kExitOk)
        return exitCode;

    const VolumeInfoAt read = ReadVolumeInfoAt(place.source, place.offset, place.metadataPosition);
    // Not opened means the source itself failed, and its system error is reported. Opened with no
    // info means no volume was found at the place.
    if (!read.opened)
        return CannotOpen(place.source, read.systemError);
    if (!read.info) {
        // An offset that is a whole number of sectors is reported as a sector number. Any other
        // offset is reported in bytes.
        const bool onSector = place.offset % kSectorSize == 0;
        return Failure(FillText(onSector ? kNoVolumeAtSectorText.english : kNoVolumeAtByteText.english,
                                {place.source, std::to_string(onSector ? place.offset / kSectorSize : place.offset)}));
    }
    if (command.Common().json)
        PrintJson(*read.info);
    else
        PrintTable(*read.info);
    return kExitOk;
}

}  // namespace kb::cli
