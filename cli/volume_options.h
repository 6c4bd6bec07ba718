#pragma once
#include "cli/command_parser.h"
#include "recovery/library_arguments.h"

#include <QString>
#include <cstdint>
#include <string>

namespace kb::cli {

// Where a volume lies in SOURCE.
struct VolumePlace {
    std::string source;
    std::uint64_t offset = 0;            // byte offset of the volume's first sector
    std::uint64_t metadataPosition = 0;  // source byte of a metadata copy; 0: none given
};

// The options that say where a volume lies in SOURCE, the same for every command that reads a
// volume: --start-sector | --offset and --metadata-offset.
void AddVolumePlaceOptions(CommandParser& command);
// Reads them (SOURCE is the first positional argument). Returns kExitOk, or kExitUsage after a
// one-line error that starts with the command's name.
int ReadVolumePlace(const CommandParser& command, const QString& commandName, VolumePlace* place);

// The place options and what opens the volume, the same for every command that opens a volume
// (decrypt, mount): the place options and the key options of credential_input.h.
void AddVolumeOptions(CommandParser& command);

// Fills the request's source, offset, metadata position and credential from the parsed command
// (SOURCE is its first positional argument). Returns kExitOk, or the exit status after a one-line
// error that starts with the command's name.
int ReadVolumeOptions(const CommandParser& command, const QString& commandName, kb::recovery::DecryptRequest* request);

}  // namespace kb::cli
