#include "decrypt_run.h"

#include "bitlocker_volume.h"
#include "image_sample_check.h"
#include "leftover_takeover.h"
#include "output_image.h"
#include "platform/background_worker.h"
#include "platform/direct_io.h"
#include "disk_library.h"
#include "run_arguments.h"
#include "salvage/salvaging_reader.h"
#include "records/unreadable_list.h"
#include "unreadable_retry.h"
#include "volume_unlock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

namespace kb::bitlocker {

namespace {

using salvage::ByteRange;

constexpr std::size_t kChunkSize = kTransferSize;
// How much work a kill or a power loss may cost at most: the record is saved this often.
constexpr auto kRecordInterval = std::chrono::seconds(2);

// Appends ranges that come after all of the list's, merging where they meet.
void AddRanges(std::vector<ByteRange>* list, const std::vector<ByteRange>& more)
{
    for (const ByteRange& range : more) {
        if (!list->empty() && list->back().End() == range.offset)
            list->back().length += range.length;
        else
            list->push_back(range);
    }
}

// Ranges in order, merged where they meet.
std::vector<ByteRange> Merged(std::vector<ByteRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::vector<ByteRange> merged;
    for (const ByteRange& range : ranges) {
        if (!merged.empty() && merged.back().End() >= range.offset)
            merged.back().length = std::max(merged.back().End(), range.End()) - merged.back().offset;
        else
            merged.push_back(range);
    }
    return merged;
}

// The chunks still to write: what the record does not count as done, cut into transfers.
std::vector<ByteRange> ChunksToWrite(const records::JobRecord& record, std::uint64_t size)
{
    std::vector<ByteRange> chunks;
    for (const ByteRange& gap : RangesOutside(record.done, size))
        for (std::uint64_t offset = gap.offset; offset < gap.End(); offset += kChunkSize)
            chunks.push_back({offset, std::min<std::uint64_t>(kChunkSize, gap.End() - offset)});
    return chunks;
}

// The record of a run that has written chunks [0, written) of `chunks`, which met `unreadable`
// (in order) on the way, on top of what the record it started from says.
records::JobRecord RecordAfter(const records::JobRecord& start, const std::vector<ByteRange>& chunks, std::size_t written,
                      const std::vector<ByteRange>& unreadable)
{
    records::JobRecord record = start;
    record.done.insert(record.done.end(), chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(written));
    record.done = Merged(std::move(record.done));
    const std::uint64_t end = written == 0 ? 0 : chunks[written - 1].End();
    for (const ByteRange& range : unreadable)
        if (range.offset < end)
            record.unreadable.push_back({range.offset, std::min(range.End(), end) - range.offset});
    record.unreadable = Merged(std::move(record.unreadable));
    return record;
}

// Puts the image in place with its list of unreadable ranges (or without a list of an earlier
// run). The list of an image written onto a device or pipe goes to the current folder; when it
// cannot be written there the image on the device stands all the same (result 18 says that
// sectors are missing).
int Finish(OutputImage& output, const std::vector<ByteRange>& unreadable)
{
    if (unreadable.empty())
        records::RemoveUnreadableList(output.FinalPath());
    else if (!records::WriteUnreadableList(output.FinalPath(), unreadable) && output.IsFile())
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
//
// `record` says what an earlier, killed run of the job has done already; only the rest is read
// and written, and a file's record is saved every few seconds with what is on the device.
int WriteImage(BitLockerVolume& volume, OutputImage& output, const records::JobRecord& record, RunProgress& progress)
{
    constexpr std::size_t kSlots = 4;
    ChunkSlot slots[kSlots];
    for (ChunkSlot& slot : slots) {
        slot.buffer = platform::AllocateAligned(kChunkSize);
        if (!slot.buffer)
            return kResultOutOfResources;
    }
    salvage::SalvagingReader reader(volume.Source().Sectors(), salvage::DecryptionRules());
    const std::vector<ByteRange> chunks = ChunksToWrite(record, volume.Size());
    std::vector<ByteRange> unreadable;
    std::uint64_t readBytes = 0;
    std::atomic<bool> writeFailed{false};
    std::atomic<std::size_t> chunksWritten{0};  // in order: the write worker takes them one by one
    auto lastSaved = std::chrono::steady_clock::now();
    progress.writtenBytes = record.DoneBytes();
    // Declared after what their tasks use: leaving early lets the transfers end before that goes.
    platform::BackgroundWorker readWorker, writeWorker;
    const auto writesFailed = [&] {
        writeWorker.Wait();
        return writeFailed.load();
    };
    const auto writeError = [&output] { return WithSystemError(kResultWriteError, output.SystemError()); };
    const auto startRead = [&](std::size_t k) {
        ChunkSlot& slot = slots[k % kSlots];
        writeWorker.WaitFor(slot.writeTask);
        slot.readTask = readWorker.Start([&volume, &reader, &slot, chunk = chunks[k]] {
            slot.read = volume.ReadStored(chunk.offset, slot.buffer.get(), static_cast<std::size_t>(chunk.length), reader);
        });
    };
    if (!chunks.empty())
        startRead(0);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        ChunkSlot& slot = slots[k % kSlots];
        readWorker.WaitFor(slot.readTask);
        const salvage::SalvagedRead read = std::move(slot.read);
        if (progress.stopRequested)
            return writesFailed() ? writeError() : kResultStopped;
        if (!read.deviceGone && k + 1 < chunks.size())
            startRead(k + 1);
        const std::uint64_t offset = chunks[k].offset;
        const std::size_t size = static_cast<std::size_t>(chunks[k].length);
        std::uint8_t* chunk = slot.buffer.get();
        const bool decryptOk = !read.deviceGone && volume.Decrypt(offset, chunk, size, read.notRead);
        AddRanges(&unreadable, read.notRead);
        readBytes += read.readBytes;
        if (writeFailed || (!decryptOk && writesFailed()))
            return writeError();
        if (!decryptOk)
            return kResultReadError;
        slot.writeTask = writeWorker.Start([&output, &progress, &writeFailed, &chunksWritten, chunk, offset, size] {
            if (writeFailed)
                return;  // the image is lost already
            if (output.WriteAt(offset, chunk, size)) {
                progress.writtenBytes += size;
                ++chunksWritten;
            } else {
                writeFailed = true;
            }
        });
        // A failed save only makes a later take-over start from an older record.
        if (output.IsFile() && std::chrono::steady_clock::now() - lastSaved >= kRecordInterval) {
            output.SaveRecord(RecordAfter(record, chunks, chunksWritten, unreadable));
            lastSaved = std::chrono::steady_clock::now();
        }
    }
    if (writesFailed())
        return writeError();
    if (progress.stopRequested)
        return kResultStopped;
    if (readBytes == 0 && !unreadable.empty() && record.done.empty())
        return kResultReadError;
    return Finish(output, RecordAfter(record, chunks, chunks.size(), unreadable).unreadable);
}

// What identifies this run's job in a record.
records::JobIdentity IdentityOf(const RunArguments& arguments, BitLockerVolume& volume)
{
    records::JobIdentity identity;
    identity.sourcePath = arguments.source;
    identity.source = volume.Source().Identity();
    identity.sourceSize = volume.Source().Size();
    identity.volumeOffset = arguments.offset;
    identity.metadataOffset = volume.MetadataOffset();
    identity.volumeGuid = volume.VolumeGuid();
    identity.volumeSize = volume.Size();
    identity.keyCheck = volume.KeyCheck();
    return identity;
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

    if (arguments.retryUnreadable)
        return RetryUnreadable(volume, arguments.output, progress);
    // Known before the output is judged, so that a caller told there is no room can say how much
    // was needed.
    progress.volumeBytes = volume.Size();
    OutputImage output;
    records::JobRecord record;
    record.identity = IdentityOf(arguments, volume);
    result = arguments.continueLeftover
                 ? TakeOverLeftover(volume, record.identity, arguments.output, &output, &record)
                 : output.Create(arguments.output, volume.Source().Identity(), arguments.offset, volume.Size());
    if (result != kResultDone)
        return result;
    return WriteImage(volume, output, record, progress);
}

}  // namespace kb::bitlocker
