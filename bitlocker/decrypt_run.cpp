#include "decrypt_run.h"

#include "bitlocker_volume.h"
#include "output_image.h"
#include "platform/background_worker.h"
#include "platform/direct_io.h"
#include "result_codes.h"
#include "run_arguments.h"
#include "salvage/salvaging_reader.h"
#include "unreadable_list.h"
#include "volume_unlock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace kb::bitlocker {

namespace {

// Large sequential transfers; a multiple of every sector size.
constexpr std::size_t kChunkSize = 8u << 20;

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
        return WithSystemError(kResultWriteError, errno);
    const int committed = output.Commit();
    if (committed != kResultDone)
        return committed;
    return unreadable.empty() ? kResultDone : kResultDoneWithUnreadable;
}

// A chunk read, decrypted and on its way out; the buffers are aligned for direct writes.
struct ChunkSlot {
    platform::AlignedBuffer buffer;
    salvage::SalvagedRead read;
    std::uint64_t readTask = 0;   // the read worker's number for the read into it
    std::uint64_t writeTask = 0;  // the write worker's number for the write from it
};

// Chunk k+1 is read while chunk k is decrypted, and chunks k-1 and k-2 wait to be written or are
// being written, so that the output, the slowest, always has its next chunk at hand. Four buffers
// take turns: chunk k+1 goes into the one chunk k-3 was written from. That is all the memory a run
// takes whatever the volume's size. A sector that cannot be read is zeros in the image and listed;
// a source of which no sector reads at all is a read error.
int WriteImage(BitLockerVolume& volume, OutputImage& output, RunProgress& progress)
{
    constexpr std::size_t kSlots = 4;
    ChunkSlot slots[kSlots];
    for (ChunkSlot& slot : slots) {
        slot.buffer = platform::AllocateAligned(kChunkSize);
        if (!slot.buffer)
            return kResultOutOfResources;
    }
    salvage::SalvagingReader reader(volume.Source().Sectors(), salvage::DecryptionRules());
    std::vector<salvage::ByteRange> unreadable;
    std::uint64_t readBytes = 0;
    std::atomic<bool> writeFailed{false};
    // Declared after what their tasks use: leaving early lets the transfers end before that goes.
    platform::BackgroundWorker readWorker, writeWorker;
    const auto writesFailed = [&] {
        writeWorker.Wait();
        return writeFailed.load();
    };
    const auto writeError = [&output] { return WithSystemError(kResultWriteError, output.SystemError()); };
    const auto chunkSize = [&volume](std::uint64_t offset) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, volume.Size() - offset));
    };
    const std::uint64_t chunks = (volume.Size() + kChunkSize - 1) / kChunkSize;
    const auto startRead = [&](std::uint64_t k) {
        ChunkSlot& slot = slots[k % kSlots];
        writeWorker.WaitFor(slot.writeTask);
        const std::uint64_t offset = k * kChunkSize;
        slot.readTask = readWorker.Start([&volume, &reader, &slot, offset, size = chunkSize(offset)] {
            slot.read = volume.ReadStored(offset, slot.buffer.get(), size, reader);
        });
    };
    if (chunks > 0)
        startRead(0);
    for (std::uint64_t k = 0; k < chunks; ++k) {
        ChunkSlot& slot = slots[k % kSlots];
        readWorker.WaitFor(slot.readTask);
        const salvage::SalvagedRead read = std::move(slot.read);
        if (progress.stopRequested)
            return writesFailed() ? writeError() : kResultStopped;
        if (!read.deviceGone && k + 1 < chunks)
            startRead(k + 1);
        const std::uint64_t offset = k * kChunkSize;
        const std::size_t size = chunkSize(offset);
        std::uint8_t* chunk = slot.buffer.get();
        const bool decryptOk = !read.deviceGone && volume.Decrypt(offset, chunk, size, read.notRead);
        AddRanges(&unreadable, read.notRead);
        readBytes += read.readBytes;
        if (writeFailed || (!decryptOk && writesFailed()))
            return writeError();
        if (!decryptOk)
            return kResultReadError;
        slot.writeTask = writeWorker.Start([&output, &progress, &writeFailed, chunk, size] {
            if (writeFailed)
                return;  // the image is lost already
            if (output.Write(chunk, size))
                progress.writtenBytes += size;
            else
                writeFailed = true;
        });
    }
    if (writesFailed())
        return writeError();
    if (progress.stopRequested)
        return kResultStopped;
    if (readBytes == 0 && !unreadable.empty())
        return kResultReadError;
    return Finish(output, unreadable);
}

}  // namespace

int RunDecryption(int argc, const char* const* argv, std::uint64_t expectedVolumeSize, RunProgress& progress)
{
    // The password is checked before anything is opened, let alone written.
    RunArguments arguments;
    Credentials credentials;
    int result = ReadRunArguments(argc, argv, &arguments, &credentials);
    if (result != kResultDone)
        return result;
    result = OutputImage::CheckBeforeRun(arguments.output);
    if (result != kResultDone)
        return result;

    BitLockerVolume volume;
    result = OpenUnlocked(arguments, credentials, expectedVolumeSize, progress, &volume);
    if (result != kResultDone)
        return result;

    // Known before the output is judged, so that a caller told there is no room can say how much
    // was needed.
    progress.volumeBytes = volume.Size();
    OutputImage output;
    result = output.Create(arguments.output, volume.Source().Identity(), arguments.offset, volume.Size());
    if (result != kResultDone)
        return result;
    return WriteImage(volume, output, progress);
}

}  // namespace kb::bitlocker
