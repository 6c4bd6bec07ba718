#include "decrypt_run.h"

#include "bitlocker_volume.h"
#include "key_stretch.h"
#include "output_image.h"
#include "recovery_password.h"
#include "result_codes.h"
#include "run_arguments.h"

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include <openssl/crypto.h>

namespace kb::bitlocker {

namespace {

// Large sequential transfers; a multiple of every sector size.
constexpr std::size_t kChunkSize = 8u << 20;
constexpr unsigned kMaxThreads = 8;

void Wipe(std::string* text)
{
    if (!text->empty())
        OPENSSL_cleanse(text->data(), text->size());
}

// The credentials the arguments carry; false for a malformed password. Wipes the passwords.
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

unsigned DecryptionThreads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

// Reading and decrypting chunk k overlaps writing chunk k-1: two buffers take turns.
int WriteImage(BitLockerVolume& volume, OutputImage& output, RunProgress& progress)
{
    std::vector<std::uint8_t> buffers[2] = {std::vector<std::uint8_t>(kChunkSize), std::vector<std::uint8_t>(kChunkSize)};
    std::future<bool> pendingWrite;
    const auto previousWriteFailed = [&pendingWrite] { return pendingWrite.valid() && !pendingWrite.get(); };
    std::size_t turn = 0;
    for (std::uint64_t offset = 0; offset < volume.Size(); offset += kChunkSize, turn ^= 1) {
        if (progress.stopRequested)
            return previousWriteFailed() ? kResultWriteError : kResultStopped;
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, volume.Size() - offset));
        std::uint8_t* chunk = buffers[turn].data();
        const bool readOk = volume.Read(offset, chunk, size);
        if (previousWriteFailed())
            return kResultWriteError;
        if (!readOk)
            return kResultReadError;
        pendingWrite = std::async(std::launch::async, [&output, &progress, chunk, size] {
            if (!output.Write(chunk, size))
                return false;
            progress.writtenBytes += size;
            return true;
        });
    }
    if (previousWriteFailed())
        return kResultWriteError;
    return progress.stopRequested ? kResultStopped : output.Commit();
}

}  // namespace

int RunDecryption(int argc, const char* const* argv, std::uint64_t expectedVolumeSize, RunProgress& progress)
{
    RunArguments arguments;
    if (!ParseRunArguments(argc, argv, &arguments))
        return kResultBadArguments;
    // The password is checked before anything is opened, let alone written.
    Credentials credentials;
    if (!TakeCredentials(&arguments, &credentials))
        return kResultMalformedPassword;

    BitLockerVolume volume;
    int result = volume.Open(arguments.source, arguments.offset);
    if (result != kResultDone)
        return result;
    if (progress.stopRequested)
        return kResultStopped;
    result = volume.Unlock(credentials, DecryptionThreads(), expectedVolumeSize);
    if (result != kResultDone)
        return result;
    if (progress.stopRequested)
        return kResultStopped;

    OutputImage output;
    result = output.Create(arguments.output, volume.Source().Identity(), arguments.offset, volume.Size());
    if (result != kResultDone)
        return result;
    progress.volumeBytes = volume.Size();
    return WriteImage(volume, output, progress);
}

}  // namespace kb::bitlocker
