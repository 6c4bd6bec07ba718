#include "cli/credential_input.h"

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "platform/terminal.h"

#include <cstdio>
#include <fstream>

namespace kb::cli {

using kb::recovery::CredentialKind;
using namespace kb::platform;

namespace {

const QString kRecoveryOption = QStringLiteral("recovery-password");
const QString kPasswordOption = QStringLiteral("password");
const QString kPasswordFileOption = QStringLiteral("password-file");
const QString kClearKeyOption = QStringLiteral("clear-key");

int ReadPasswordFile(const std::string& commandName, const std::string& path, std::string* password)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Failure("cannot read the password file " + path);
    std::getline(file, *password);
    if (!password->empty() && password->back() == '\r')
        password->pop_back();
    if (password->empty())
        return UsageError(commandName + ": the password file " + path + " holds no password on its first line");
    return kExitOk;
}

}  // namespace

bool HasRecoveryPasswordForm(const std::string& text)
{
    if (text.size() != 8 * 6 + 7)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i % 7 == 6;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9'))
            return false;
    }
    return true;
}

void AddCredentialOptions(CommandParser& command)
{
    command.AddOption({kRecoveryOption, QStringLiteral("The 48-digit recovery password."), QStringLiteral("RP")});
    command.AddOption({kPasswordOption, QStringLiteral("The volume's password."), QStringLiteral("PW")});
    command.AddOption({kPasswordFileOption, QStringLiteral("Read the volume's password from the first line of FILE."),
                       QStringLiteral("FILE")});
    command.AddOption({kClearKeyOption, QStringLiteral("Open a volume that carries an unprotected key.")});
}

int ReadCredential(const QCommandLineParser& parser, const std::string& commandName,
                   kb::recovery::DecryptRequest* request)
{
    int given = 0;
    for (const QString& option : {kRecoveryOption, kPasswordOption, kPasswordFileOption, kClearKeyOption})
        given += parser.isSet(option) ? 1 : 0;
    if (given > 1)
        return UsageError(commandName + ": give only one of --recovery-password, --password, --password-file, --clear-key");

    if (parser.isSet(kRecoveryOption)) {
        request->credential = CredentialKind::RecoveryPassword;
        request->secret = parser.value(kRecoveryOption).toLocal8Bit().toStdString();
        return kExitOk;
    }
    if (parser.isSet(kPasswordOption)) {
        request->credential = CredentialKind::UserPassword;
        request->secret = parser.value(kPasswordOption).toUtf8().toStdString();
        return kExitOk;
    }
    if (parser.isSet(kPasswordFileOption)) {
        request->credential = CredentialKind::UserPassword;
        return ReadPasswordFile(commandName, parser.value(kPasswordFileOption).toLocal8Bit().toStdString(), &request->secret);
    }
    if (parser.isSet(kClearKeyOption)) {
        request->credential = CredentialKind::ClearKey;
        request->secret.clear();
        return kExitOk;
    }
    if (!IsTerminal(StandardStream::Input))
        return UsageError(commandName + ": no password given and not on a terminal: use --recovery-password, --password, "
                          "--password-file or --clear-key");
    std::fprintf(stderr, "Recovery password or password: ");
    std::fflush(stderr);
    std::string typed;
    if (!ReadLineWithoutEcho(&typed) || typed.empty())
        return UsageError(commandName + ": no password typed");
    request->credential = HasRecoveryPasswordForm(typed) ? CredentialKind::RecoveryPassword : CredentialKind::UserPassword;
    request->secret = typed;
    return kExitOk;
}

}  // namespace kb::cli
