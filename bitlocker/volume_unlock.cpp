/*
 * Turns a run's arguments into unlocking credentials, then opens and unlocks the volume with them.
 * ReadRunArguments parses the argument vector and passes it to TakeCredentials, which picks one
 * credential, derives its initial key and then wipes the password text held in the arguments.
 * OpenUnlocked opens the source and unlocks it, and checks for a stop request after each step.
 * Secret buffers are cleansed with OpenSSL whether or not reading succeeded.
 */
#include "volume_unlock.h"

#include "fveformat/startup_key_file.h"
#include "key_stretch.h"
#include "platform/small_file.h"
#include "recovery_password.h"

#include <algorithm>
#include <thread>

#include <openssl/crypto.h>

namespace kb::bitlocker {

namespace {

// Upper bound used by DecryptionThreads.
constexpr unsigned kMaxThreads = 8;

void Wipe(std::string* text)
{
    // Empty strings are skipped, so an empty buffer is never passed to the cleanse.
    if (!text->empty())
        OPENSSL_cleanse(text->data(), text->size());
}

}  // namespace

ResultCode ReadStartupKeyCredentials(const std::string& path, Credentials* credentials)
{
    std::vector<std::uint8_t> bytes;
    const platform::SmallFileRead read = platform::ReadSmallFile(path, kStartupKeyFileLimit, &bytes);
    // The file is parsed only when ReadSmallFile reports Ok; any other outcome leaves file empty,
    // so the result stays kResultStartupKeyUnreadable.
    const std::optional<StartupKeyFile> file =
        read == platform::SmallFileRead::Ok ? ParseStartupKeyFile(bytes.data(), bytes.size()) : std::nullopt;
    ResultCode result = kResultStartupKeyUnreadable;
    if (file) {
        credentials->protection = kProtectionStartupKey;
        credentials->initialKey = SecretBytes(file->key, kStartupKeySize);
        credentials->keyId = file->keyId;
        result = kResultDone;
    }
    // The raw file bytes also hold the key, so they are cleansed on both the success path and the
    // failure path.
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    return result;
}

ResultCode TakeCredentials(RunArguments* arguments, Credentials* credentials)
{
    ResultCode result = kResultDone;
    // Only one credential is taken, in this order: a recovery password, then a user password, then
    // a startup key. With none of them the result is kResultDone and the credentials are left as
    // they were.
    if (arguments->hasRecoveryPassword) {
        const keys::RecoveryPasswordText password = keys::ReadRecoveryPassword(arguments->recoveryPassword);
        const SecretBytes binary = RecoveryPasswordBinary(password);
        if (!binary.empty()) {
            credentials->protection = kProtectionRecoveryPassword;
            credentials->initialKey = RecoveryPasswordInitialKey(binary);
        } else {
            // An empty binary with no text problem means the text was well formed but its groups
            // failed their check.
            result = password.problem == keys::RecoveryTextProblem::None ? kResultRecoveryGroupsFail
                                                                         : kResultMalformedPassword;
        }
    } else if (arguments->hasUserPassword) {
        credentials->initialKey = UserPasswordInitialKey(arguments->userPassword);
        credentials->protection = kProtectionUserPassword;
        if (credentials->initialKey.empty())
            result = kResultMalformedPassword;
    } else if (arguments->hasStartupKey) {
        result = ReadStartupKeyCredentials(arguments->startupKeyPath, credentials);
    }
    // Both strings are wiped on every path, including failures and passwords that were not used.
    Wipe(&arguments->recoveryPassword);
    Wipe(&arguments->userPassword);
    return result;
}

ResultCode ReadRunArguments(int argc, const char* const* argv, RunArguments* arguments, Credentials* credentials)
{
    if (!ParseRunArguments(argc, argv, arguments))
        return kResultBadArguments;
    return TakeCredentials(arguments, credentials);
}

unsigned DecryptionThreads()
{
    // hardware_concurrency may report 0, which the clamp raises to 1; a machine reporting 16 gets
    // 8.
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

ResultCode OpenUnlocked(const RunArguments& arguments, const Credentials& credentials, std::uint64_t expectedVolumeSize,
                        RunProgress& progress, BitLockerVolume* volume)
{
    ResultCode result = volume->Open(arguments.source, arguments.offset, arguments.metadataPosition, &progress);
    if (result != kResultDone)
        return result;
    if (progress.stopRequested)
        return kResultStopped;
    result = volume->Unlock(credentials, DecryptionThreads(), expectedVolumeSize);
    if (result != kResultDone)
        return result;
    // A stop requested while Unlock was running still turns a successful unlock into
    // kResultStopped.
    return progress.stopRequested ? kResultStopped : kResultDone;
}

}  // namespace kb::bitlocker
