#pragma once
#include "cli/command_parser.h"
#include "recovery/library_arguments.h"

#include <QCommandLineParser>
#include <string>

namespace kb::cli {

// The key options of every command that opens a volume.
void AddCredentialOptions(CommandParser& command);

// Fills the request's credential from those options: --recovery-password, --password,
// --password-file (its first line; "-" reads standard input), --clear-key, --startup-key,
// --recovery-key-file or --key-folder, exactly one of them; with none on a terminal, a password
// typed without echo (a recovery password when it reads as eight groups of digits, else a
// password). Returns kExitOk, or the exit status after a one-line error that starts with commandName.
int ReadCredential(const QCommandLineParser& parser, const std::string& commandName,
                   kb::recovery::DecryptRequest* request);

}  // namespace kb::cli
