#include "decrypt_run.h"

#include "bitlocker_volume.h"
#include "key_stretch.h"
#include "output_image.h"
#include "recovery_password.h"
#include "result_codes.h"
#include "run_arguments.h"
#include "salvage/salvaging_reader.h"
#include "unreadable_list.h"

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

void AddRanges(std::vector<salvage::ByteRange>* list, const std::vector<salvage::ByteRange>& more)
{
    for (const salvage::ByteRange& range : more) {
        if (!list->empty() && list->back().End() == range.offset)
            list->back().length += range.length;
        else
            list->push_back(range);
    }
}

// Puts the image in place with its list of unreadable ranges (or without a list of an earlier
// run). The list of an image written onto a device or pipe goes to the current folder; when it
// cannot be written there the image on the device stands all the same (result 18 says that
// sectors are missing).
int Finish(OutputImage& output, const std::vector<salvage::ByteRange>& unreadable)
{
    if (unreadable.empty())
        RemoveUnreadableList(output.FinalPath());
    else if (!WriteUnreadableList(output.FinalPath(), unreadable) && output.IsFile())
        return kResultWriteError;
    const int committed = output.Commit();
    if (committed != kResultDone)
        return committed;
    return unreadable.empty() ? kResultDone : kResultDoneWithUnreadable;
}

// Three chunks are in flight: chunk k+1 is read and chunk k-1 written while chunk k is
// decrypted. Three buffers take turns; the one chunk k+1 goes to held chunk k-2, whose
// write was waited for before chunk k-1's began. A sector that cannot be read is zeros in the
// image and listed; a source of which no sector reads at all is a read error.
int WriteImage(BitLockerVolume& volume, OutputImage& output, RunProgress& progress)
{
    constexpr std::size_t kBuffers = 3;
    std::vector<std::uint8_t> buffers[kBuffers];
    for (std::vector<std::uint8_t>& buffer : buffers)
        buffer.resize(kChunkSize);
    salvage::SalvagingReader reader(volume.Source().Sectors(), salvage::DecryptionRules());
    std::vector<salvage::ByteRange> unreadable;
    std::uint64_t readBytes = 0;
    // Declared after the buffers: leaving early waits for the transfers before they go.
    std::future<salvage::SalvagedRead> pendingRead;
    std::future<bool> pendingWrite;
    const auto previousWriteFailed = [&pendingWrite] { return pendingWrite.valid() && !pendingWrite.get(); };
    const auto chunkSize = [&volume](std::uint64_t offset) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, volume.Size() - offset));
    };
    const auto startRead = [&](std::uint64_t offset, std::uint8_t* chunk) {
        pendingRead = std::async(std::launch::async, [&volume, &reader, offset, chunk, size = chunkSize(offset)] {
            return volume.ReadStored(offset, chunk, size, reader);
        });
    };
    if (volume.Size() > 0)
        startRead(0, buffers[0].data());
    std::size_t turn = 0;
    for (std::uint64_t offset = 0; offset < volume.Size(); offset += kChunkSize, turn = (turn + 1) % kBuffers) {
        const salvage::SalvagedRead read = pendingRead.get();
        if (progress.stopRequested)
            return previousWriteFailed() ? kResultWriteError : kResultStopped;
        const std::size_t size = chunkSize(offset);
        std::uint8_t* chunk = buffers[turn].data();
        if (!read.deviceGone && volume.Size() - offset > kChunkSize)
            startRead(offset + kChunkSize, buffers[(turn + 1) % kBuffers].data());
        const bool decryptOk = !read.deviceGone && volume.Decrypt(offset, chunk, size, read.notRead);
        AddRanges(&unreadable, read.notRead);
        readBytes += read.readBytes;
        if (previousWriteFailed())
            return kResultWriteError;
        if (!decryptOk)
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
    if (progress.stopRequested)
        return kResultStopped;
    if (readBytes == 0 && !unreadable.empty())
        return kResultReadError;
    return Finish(output, unreadable);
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
    int result = OutputImage::CheckBeforeRun(arguments.output);
    if (result != kResultDone)
        return result;

    BitLockerVolume volume;
    result = volume.Open(arguments.source, arguments.offset, arguments.metadataPosition, &progress);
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
