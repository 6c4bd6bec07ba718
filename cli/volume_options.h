#pragma once
#include "cli/command_parser.h"
#include "recovery/library_arguments.h"

#include <QString>

namespace kb::cli {

// The options that say where a volume lies in SOURCE and what opens it, the same for every
// command that opens a volume (decrypt, mount): --start-sector | --offset, --metadata-offset and
// the key options of credential_input.h.
void AddVolumeOptions(CommandParser& command);

// Fills the request's source, offset, metadata position and credential from the parsed command
// (SOURCE is its first positional argument). Returns kExitOk, or the exit status after a one-line
// error that starts with the command's name.
int ReadVolumeOptions(const CommandParser& command, const QString& commandName, kb::recovery::DecryptRequest* request);

}  // namespace kb::cli
