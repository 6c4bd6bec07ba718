#pragma once
#include "recovery/library_arguments.h"

#include <QCommandLineParser>

namespace kb::cli {

// Fills the request's credential from the decrypt command's options: --recovery-password,
// --password, --password-file (its first line) or --clear-key, exactly one of them; with none on
// a terminal, a password typed without echo (a recovery password when it has that form, else a
// password). Returns kExitOk, or the exit status after a one-line error.
int ReadCredential(const QCommandLineParser& parser, kb::recovery::DecryptRequest* request);

// Eight groups of six digits separated by '-': the form of a recovery password.
bool HasRecoveryPasswordForm(const std::string& text);

}  // namespace kb::cli
