#include "volume_unlock.h"

#include "key_stretch.h"
#include "recovery_password.h"

#include <algorithm>
#include <thread>

#include <openssl/crypto.h>

namespace kb::bitlocker {

namespace {

constexpr unsigned kMaxThreads = 8;

void Wipe(std::string* text)
{
    if (!text->empty())
        OPENSSL_cleanse(text->data(), text->size());
}

}  // namespace

bool TakeCredentials(RunArguments* arguments, Credentials* credentials)
{
    bool ok = true;
    if (arguments->hasRecoveryPassword) {
        const SecretBytes binary = ParseRecoveryPassword(arguments->recoveryPassword);
        ok = !binary.empty();
        if (ok) {
            credentials->protection = kProtectionRecoveryPassword;
            credentials->initialKey = RecoveryPasswordInitialKey(binary);
        }
    } else if (arguments->hasUserPassword) {
        credentials->initialKey = UserPasswordInitialKey(arguments->userPassword);
        credentials->protection = kProtectionUserPassword;
        ok = !credentials->initialKey.empty();
    }
    Wipe(&arguments->recoveryPassword);
    Wipe(&arguments->userPassword);
    return ok;
}

ResultCode ReadRunArguments(int argc, const char* const* argv, RunArguments* arguments, Credentials* credentials)
{
    if (!ParseRunArguments(argc, argv, arguments))
        return kResultBadArguments;
    return TakeCredentials(arguments, credentials) ? kResultDone : kResultMalformedPassword;
}

unsigned DecryptionThreads()
{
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
    return progress.stopRequested ? kResultStopped : kResultDone;
}

}  // namespace kb::bitlocker
