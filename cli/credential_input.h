#pragma once
#include "cli/command_parser.h"
#include "recovery/library_arguments.h"

#include <QCommandLineParser>
#include <string>

namespace kb::cli {

// The key options of every command that opens a volume.
void AddCredentialOptions(CommandParser& command);

// Fills the request's credential from those options: --recovery-password, --password,
// --password-file (its first line) or --clear-key, exactly one of them; with none on a terminal,
// a password typed without echo (a recovery password when it has that form, else a password).
// Returns kExitOk, or the exit status after a one-line error that starts with commandName.
int ReadCredential(const QCommandLineParser& parser, const std::string& commandName,
                   kb::recovery::DecryptRequest* request);

// Eight groups of six digits separated by '-': the form of a recovery password.
bool HasRecoveryPasswordForm(const std::string& text);

}  // namespace kb::cli
