/*
 * Re-reads the ranges an earlier run listed as unreadable, decrypts them and patches the existing
 * image in place. The list is checked and widened to whole sectors, and the image is opened and
 * sampled outside those ranges before any write. Each range is then read in transfer-sized chunks
 * through a salvaging reader, only the bytes that read are written, and what still failed is
 * gathered. After the image is committed, that new list is written, or removed when it is empty.
 */
#include "unreadable_retry.h"

#include "image_sample_check.h"
#include "records/job_record.h"
#include "output_image.h"
#include "platform/direct_io.h"
#include "disk_library.h"
#include "records/unreadable_list.h"

#include <algorithm>
#include <cerrno>

namespace kb::bitlocker {

namespace {

using salvage::ByteRange;

// The listed ranges widened to whole sectors of the volume (the unit it is decrypted in; a
// failing disk may have lost only part of one), merged where they then meet.
std::vector<ByteRange> WholeSectors(const std::vector<ByteRange>& ranges, std::uint64_t sectorSize, std::uint64_t size)
{
    // Relies on the input being in order; with 512-byte sectors, {1000,100} becomes {512,1024},
    // and a following {1600,10} starts at 1536, meets it, and extends it to {512,1536}.
    std::vector<ByteRange> widened;
    for (const ByteRange& range : ranges) {
        const std::uint64_t begin = range.offset / sectorSize * sectorSize;
        const std::uint64_t end = std::min(size, (range.End() + sectorSize - 1) / sectorSize * sectorSize);
        if (!widened.empty() && widened.back().End() >= begin)
            widened.back().length = end - widened.back().offset;
        else
            widened.push_back({begin, end - begin});
    }
    return widened;
}

}  // namespace

int RetryUnreadable(BitLockerVolume& volume, const std::string& output, RunProgress& progress)
{
    const std::optional<std::vector<ByteRange>> read = records::ReadUnreadableList(output);
    if (!read || !records::RangesInOrderWithin(*read, volume.Size()))
        return kResultLeftoverDamaged;
    const std::vector<ByteRange> listed = WholeSectors(*read, volume.SectorSize(), volume.Size());
    OutputImage image;
    const int opened = image.OpenInPlace(output, volume.Source().Identity(), volume.Size());
    if (opened != kResultDone)
        return opened;
    // Sectors outside the listed ranges are sampled to confirm that the image matches this volume
    // and key before anything is overwritten.
    if (!ImageMatchesVolume(volume, image.FinalPath(), RangesOutside(listed, volume.Size()), {}))
        return kResultLeftoverMismatch;

    std::uint64_t listedBytes = 0;
    for (const ByteRange& range : listed)
        listedBytes += range.length;
    progress.volumeBytes = listedBytes;
    const platform::AlignedBuffer buffer = platform::AllocateAligned(kTransferSize);
    if (!buffer)
        return kResultOutOfResources;
    salvage::SalvagingReader reader(volume.Source().Sectors(), salvage::DecryptionRules());
    std::vector<ByteRange> still;
    for (const ByteRange& range : listed) {
        for (std::uint64_t offset = range.offset; offset < range.End(); offset += kTransferSize) {
            // A stop returns before Commit and before the list is touched.
            if (progress.stopRequested)
                return kResultStopped;
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferSize, range.End() - offset));
            const salvage::SalvagedRead read = volume.ReadStored(offset, buffer.get(), size, reader);
            if (read.deviceGone || !volume.Decrypt(offset, buffer.get(), size, read.notRead))
                return kResultReadError;
            // Only what was read goes into the image: the rest is zeros there already.
            std::uint64_t next = offset;
            // next marks the first byte of the chunk not yet written; each gap before a missing
            // range is written, then next jumps past it. Adjacent missing ranges, also across
            // chunks, are merged into one entry of still.
            for (const ByteRange& missing : read.notRead) {
                if (missing.offset > next &&
                    !image.WriteAt(next, buffer.get() + (next - offset), static_cast<std::size_t>(missing.offset - next)))
                    return WithSystemError(kResultWriteError, image.SystemError());
                next = missing.End();
                if (!still.empty() && still.back().End() == missing.offset)
                    still.back().length += missing.length;
                else
                    still.push_back(missing);
            }
            if (next < offset + size &&
                !image.WriteAt(next, buffer.get() + (next - offset), static_cast<std::size_t>(offset + size - next)))
                return WithSystemError(kResultWriteError, image.SystemError());
            // Progress counts the whole chunk, read or not, so it reaches the listed total.
            progress.writtenBytes += size;
        }
    }
    const int committed = image.Commit();
    if (committed != kResultDone)
        return committed;
    if (still.empty()) {
        records::RemoveUnreadableList(image.FinalPath());
        return kResultDone;
    }
    return records::WriteUnreadableList(image.FinalPath(), still) ? kResultDoneWithUnreadable
                                                          : WithSystemError(kResultWriteError, errno);
}

}  // namespace kb::bitlocker
