/*
 * Compares an image file with what the volume decrypts to by reading sampled sectors from both,
 * and lists the gaps left by ordered ranges. SampleOffsets turns the ranges into sorted, unique,
 * sector-aligned offsets. ImageMatchesVolume reads each offset from the volume and the image,
 * stops at the first difference or short image read, and counts the sectors it actually compared.
 * RangesOutside is separate from the sampling.
 */
#include "image_sample_check.h"

#include "platform/native_file.h"

#include <algorithm>

namespace kb::bitlocker {

namespace {

using salvage::ByteRange;

constexpr std::uint64_t kSpreadSamples = 64;
// Enough for ranges of every record this library writes; a record of many small ranges is
// judged on its first ones and the evenly spread samples.
constexpr std::size_t kMostEdgeSamples = 256;

bool Overlaps(std::uint64_t offset, std::uint64_t size, const std::vector<ByteRange>& ranges)
{
    for (const ByteRange& range : ranges)
        if (range.offset < offset + size && offset < range.End())
            return true;
    return false;
}

std::vector<std::uint64_t> SampleOffsets(const std::vector<ByteRange>& ranges, std::uint64_t sector)
{
    std::vector<std::uint64_t> offsets;
    std::uint64_t total = 0;
    for (const ByteRange& range : ranges) {
        total += range.length;
        if (offsets.size() < kMostEdgeSamples && range.length >= sector) {
            offsets.push_back(range.offset / sector * sector);
            offsets.push_back((range.End() - sector) / sector * sector);
        }
    }
    // The step is at least one sector. With under 64 bytes of ranges, total / 64 is zero, and a
    // zero step would never advance the loop below. Example: 6400 bytes with 512-byte sectors
    // gives a step of 512, not 100.
    const std::uint64_t step = std::max<std::uint64_t>(total / kSpreadSamples, sector);
    // Every step-th byte of the ranges taken end to end, starting half a step in.
    std::uint64_t next = step / 2, before = 0;
    for (const ByteRange& range : ranges) {
        for (; next < before + range.length; next += step)
            offsets.push_back((range.offset + (next - before)) / sector * sector);
        before += range.length;
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

}  // namespace

bool ImageMatchesVolume(BitLockerVolume& volume, const std::string& imagePath, const std::vector<ByteRange>& ranges,
                        const std::vector<ByteRange>& skip)
{
    const std::uint64_t sector = volume.SectorSize();
    const platform::NativeHandle image =
        platform::OpenFile(imagePath.c_str(), platform::Access::Read, platform::Disposition::OpenExisting);
    if (image == platform::kInvalidHandle)
        return false;
    std::vector<std::uint8_t> decrypted(sector), held(sector);
    unsigned compared = 0;
    bool same = true;
    for (const std::uint64_t offset : SampleOffsets(ranges, sector)) {
        if (offset + sector > volume.Size() || Overlaps(offset, sector, skip) || !volume.Read(offset, decrypted.data(), sector))
            continue;
        if (platform::ReadFileAt(image, held.data(), sector, offset) != static_cast<std::int64_t>(sector) ||
            held != decrypted) {
            same = false;
            break;
        }
        ++compared;
    }
    platform::CloseFile(image);
    // Skipped samples are not mismatches, but when there are ranges, at least one sector must have
    // compared equal. Empty ranges give nothing to sample and count as a match.
    return same && (compared > 0 || ranges.empty());
}

std::vector<ByteRange> RangesOutside(const std::vector<ByteRange>& ranges, std::uint64_t size)
{
    std::vector<ByteRange> outside;
    std::uint64_t next = 0;
    for (const ByteRange& range : ranges) {
        if (range.offset > next)
            outside.push_back({next, range.offset - next});
        // next is the end of what the ranges have covered so far. Example: {10,5} and {20,5} with
        // size 30 give {0,10}, {15,5} and {25,5}.
        next = std::max(next, range.End());
    }
    if (next < size)
        outside.push_back({next, size - next});
    return outside;
}

}  // namespace kb::bitlocker
