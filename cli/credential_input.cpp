/*
 * Turns a command's key options into the credential and secret of a DecryptRequest.
 * AddCredentialOptions registers seven options on the command's parser. After parsing,
 * ReadCredential rejects more than one of them or an empty value, then fills the request from the
 * one that is set, checked in a fixed order. A password file is read and a key file or folder
 * checked here, so a bad path is reported before any work begins. With no option, a password is
 * read without echo from the terminal and classed by whether it parses as a recovery password.
 */
#include "cli/credential_input.h"

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "keys/recovery_password_text.h"
#include "keys/utf8_text.h"
#include "platform/folder_listing.h"
#include "platform/small_file.h"
#include "platform/terminal.h"

#include <cstdio>
#include <vector>

namespace kb::cli {

using kb::recovery::CredentialKind;
using namespace kb::platform;

namespace {

const QString kRecoveryOption = QStringLiteral("recovery-password");
const QString kPasswordOption = QStringLiteral("password");
const QString kPasswordFileOption = QStringLiteral("password-file");
const QString kClearKeyOption = QStringLiteral("clear-key");
const QString kStartupKeyOption = QStringLiteral("startup-key");
const QString kRecoveryKeyFileOption = QStringLiteral("recovery-key-file");
const QString kKeyFolderOption = QStringLiteral("key-folder");

// A password file is a line, not a disk image: far less than this.
constexpr std::size_t kPasswordFileLimit = 64 * 1024;

int ReadPasswordFile(const std::string& commandName, const std::string& path, std::string* password)
{
    std::vector<std::uint8_t> bytes;
    // "-" reads standard input instead of a file, with the same 64 KiB limit.
    const bool fromInput = path == "-";
    const bool read = fromInput ? ReadStandardInput(kPasswordFileLimit, &bytes)
                                : ReadSmallFile(path, kPasswordFileLimit, &bytes) == SmallFileRead::Ok;
    const std::string name = fromInput ? std::string("on standard input") : "in " + path;
    if (!read)
        return Failure("cannot read the password " + (fromInput ? std::string("from standard input") : "file " + path));
    *password = keys::PasswordFileLine(bytes);
    if (password->empty())
        return UsageError(commandName + ": no password " + name + " (its first line is empty)");
    return kExitOk;
}

// A key file or folder given by name: it must be there to be read, which is said before anything runs.
int TakeKeyPath(const QCommandLineParser& parser, const QString& option, const std::string& commandName,
                kb::recovery::DecryptRequest* request)
{
    const std::string path = parser.value(option).toLocal8Bit().toStdString();
    // The path goes in keyPath and secret is cleared, so a path option never carries a secret left
    // over in the request.
    request->keyPath = path;
    request->secret.clear();
    if (option == kKeyFolderOption) {
        request->credential = CredentialKind::KeyFolder;
        std::uint64_t device = 0, inode = 0;
        // For a folder the only check is that the path identifies as one; the device and inode
        // numbers are not used further.
        if (!IdentifyFolder(path, &device, &inode))
            return UsageError(commandName + ": --key-folder " + path + " is not a folder");
        return kExitOk;
    }
    // --recovery-key-file and --key-folder are the only other options that reach this point, so
    // anything that is not a startup key is a recovery-key file.
    request->credential = option == kStartupKeyOption ? CredentialKind::StartupKeyFile : CredentialKind::RecoveryKeyFile;
    std::vector<std::uint8_t> bytes;
    // The bytes are read only to show that the file can be read within 1 MiB (1 << 20 bytes), and
    // then dropped; only the path is stored in the request.
    if (ReadSmallFile(path, 1u << 20, &bytes) != SmallFileRead::Ok)
        return Failure(commandName + ": cannot read the key file " + path + " (a file of at most 1 MiB)");
    return kExitOk;
}

}  // namespace

void AddCredentialOptions(CommandParser& command)
{
    command.AddOption({kRecoveryOption,
                       QStringLiteral("The 48-digit recovery password (groups separated by dashes, blanks, dots or "
                                      "nothing); a group mistyped once is repaired."),
                       QStringLiteral("RP")});
    command.AddOption({kPasswordOption, QStringLiteral("The volume's password."), QStringLiteral("PW")});
    command.AddOption({kPasswordFileOption,
                       QStringLiteral("Read the volume's password from the first line of FILE (UTF-8, or UTF-16 with its "
                                      "byte-order mark); - reads standard input."),
                       QStringLiteral("FILE")});
    command.AddOption({kClearKeyOption, QStringLiteral("Open a volume that carries an unprotected key.")});
    command.AddOption({kStartupKeyOption, QStringLiteral("Open the volume with a startup-key file (<key ID>.BEK)."),
                       QStringLiteral("FILE")});
    command.AddOption({kRecoveryKeyFileOption,
                       QStringLiteral("Try the recovery passwords of a text file: the file Windows saved (BitLocker "
                                      "Recovery Key <ID>.TXT) or a page of keys copied from an account."),
                       QStringLiteral("FILE")});
    command.AddOption({kKeyFolderOption,
                       QStringLiteral("Search DIR and its subfolders for recovery-key text files and .BEK files and try "
                                      "their keys, those made for this volume first."),
                       QStringLiteral("DIR")});
}

int ReadCredential(const QCommandLineParser& parser, const std::string& commandName,
                   kb::recovery::DecryptRequest* request)
{
    const QString options[] = {kRecoveryOption,   kPasswordOption,        kPasswordFileOption, kClearKeyOption,
                               kStartupKeyOption, kRecoveryKeyFileOption, kKeyFolderOption};
    // For example, --password together with --clear-key counts 2 and is a usage error.
    int given = 0;
    for (const QString& option : options)
        given += parser.isSet(option) ? 1 : 0;
    if (given > 1)
        return UsageError(commandName + ": give only one of --recovery-password, --password, --password-file, "
                                        "--clear-key, --startup-key, --recovery-key-file, --key-folder");

    // --clear-key is left out of this check because it takes no value.
    for (const QString& option : {kRecoveryOption, kPasswordOption, kPasswordFileOption, kStartupKeyOption,
                                  kRecoveryKeyFileOption, kKeyFolderOption})
        if (parser.isSet(option) && parser.value(option).isEmpty())
            return UsageError(commandName + ": --" + option.toStdString() + " is empty");
    if (parser.isSet(kRecoveryOption)) {
        request->credential = CredentialKind::RecoveryPassword;
        request->secret = parser.value(kRecoveryOption).toUtf8().toStdString();
        return kExitOk;
    }
    if (parser.isSet(kPasswordOption)) {
        request->credential = CredentialKind::UserPassword;
        request->secret = parser.value(kPasswordOption).toUtf8().toStdString();
        return kExitOk;
    }
    if (parser.isSet(kPasswordFileOption)) {
        request->credential = CredentialKind::UserPassword;
        // The credential is set before the file is read; on a read failure the nonzero status
        // returned here ends the command.
        return ReadPasswordFile(commandName, parser.value(kPasswordFileOption).toLocal8Bit().toStdString(), &request->secret);
    }
    if (parser.isSet(kClearKeyOption)) {
        request->credential = CredentialKind::ClearKey;
        request->secret.clear();
        return kExitOk;
    }
    for (const QString& option : {kStartupKeyOption, kRecoveryKeyFileOption, kKeyFolderOption})
        if (parser.isSet(option))
            return TakeKeyPath(parser, option, commandName, request);
    // Only stdin has to be a terminal, because the prompt is written to stderr.
    if (!IsTerminal(StandardStream::Input))
        return UsageError(commandName + ": no password given and not on a terminal: use --recovery-password, --password, "
                          "--password-file, --clear-key, --startup-key, --recovery-key-file or --key-folder");
    std::fprintf(stderr, "Recovery password or password: ");
    std::fflush(stderr);
    std::string typed;
    if (!ReadLineWithoutEcho(&typed) || typed.empty())
        return UsageError(commandName + ": no password typed");
    // Eight groups of digits are a recovery password, even with a mistyped group (it is repaired).
    request->credential = keys::ReadRecoveryPassword(typed).problem == keys::RecoveryTextProblem::None
                              ? CredentialKind::RecoveryPassword
                              : CredentialKind::UserPassword;
    // The typed text is kept exactly as typed in both cases; only the credential kind differs.
    request->secret = typed;
    return kExitOk;
}

}  // namespace kb::cli
