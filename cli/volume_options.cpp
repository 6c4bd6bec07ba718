/*
 * Declares and reads the options that place a volume inside SOURCE and the credential that opens
 * it. ReadVolumePlace turns --start-sector or --offset into a byte offset, then checks
 * --metadata-offset against that offset. ReadVolumeOptions copies the place into a DecryptRequest
 * and hands the parser on to ReadCredential, stopping at the first usage error.
 */
#include "cli/volume_options.h"

#include "cli/credential_input.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "base/kb_types.h"

namespace kb::cli {

void AddVolumePlaceOptions(CommandParser& command)
{
    command.AddOption({QStringLiteral("start-sector"), QStringLiteral("The volume's first sector within SOURCE."),
                       QStringLiteral("S")});
    command.AddOption({QStringLiteral("offset"), QStringLiteral("The volume's byte offset within SOURCE (default 0)."),
                       QStringLiteral("BYTES")});
    command.AddOption({QStringLiteral("metadata-offset"),
                       QStringLiteral("Byte offset within SOURCE of one of the volume's metadata copies, as scan "
                                      "reports it for a volume found from its metadata (spares a second search)."),
                       QStringLiteral("BYTES")});
}

void AddVolumeOptions(CommandParser& command)
{
    AddVolumePlaceOptions(command);
    AddCredentialOptions(command);
}

int ReadVolumePlace(const CommandParser& command, const QString& commandName, VolumePlace* place)
{
    const QCommandLineParser& parser = command.Parser();
    const std::string name = commandName.toStdString();
    // at(0) needs at least one positional argument; SOURCE is kept in the local 8-bit encoding.
    place->source = command.Positionals().at(0).toLocal8Bit().toStdString();
    const bool hasStart = parser.isSet(QStringLiteral("start-sector"));
    if (hasStart && parser.isSet(QStringLiteral("offset")))
        return UsageError(name + ": give --start-sector or --offset, not both");
    std::uint64_t number = 0;
    // With neither option set, this value goes unused and place->offset keeps its default of 0.
    const QString where = parser.value(hasStart ? QStringLiteral("start-sector") : QStringLiteral("offset"));
    if (hasStart || parser.isSet(QStringLiteral("offset"))) {
        // The bound on a sector number refuses any sector whose byte offset, number * kSectorSize,
        // would not fit in 64 bits.
        if (!ParseUnsigned(where, &number) || (hasStart && number > UINT64_MAX / kSectorSize))
            return UsageError(name + ": '" + where.toStdString() + "' is not a " +
                              (hasStart ? "sector number" : "byte offset"));
        place->offset = hasStart ? number * kSectorSize : number;
    }
    if (parser.isSet(QStringLiteral("metadata-offset"))) {
        const QString value = parser.value(QStringLiteral("metadata-offset"));
        // A metadata copy lies past the volume's first byte, so a position at or before the offset
        // is refused; the offset must already be set for this check.
        if (!ParseUnsigned(value, &place->metadataPosition) || place->metadataPosition <= place->offset)
            return UsageError(name + ": --metadata-offset '" + value.toStdString() +
                              "' is not a byte offset past the volume's start");
    }
    return kExitOk;
}

int ReadVolumeOptions(const CommandParser& command, const QString& commandName, kb::recovery::DecryptRequest* request)
{
    VolumePlace place;
    const int read = ReadVolumePlace(command, commandName, &place);
    if (read != kExitOk)
        return read;
    request->source = place.source;
    request->offset = place.offset;
    request->metadataPosition = place.metadataPosition;
    // The credential is read only once the place is valid, so a bad place is reported first;
    // ReadCredential's status becomes the result.
    return ReadCredential(command.Parser(), commandName.toStdString(), request);
}

}  // namespace kb::cli
