/*
 * PlanLayout checks the settings and places the parts of a synthetic volume. It puts three
 * metadata copies at the quarter points, rounded down to a cluster, and, outside Vista, a
 * relocated copy of the volume head right after copy 1. Vista instead keeps a clear head. Any part
 * that leaves the volume, overlaps another or lies past the encryption boundary throws
 * std::invalid_argument through Require. The VolumeLayout methods then sort any offset into
 * metadata, relocated area, head or data, for checks and failure messages.
 */
#include "volume_layout.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kb::synth {

namespace {

// 16 of these make the 1 MiB minimum volume, and the overlap check reserves this much for every
// copy in every form, Vista included.
constexpr std::uint64_t kMetadataRegion = 0x10000;
constexpr std::uint64_t kVistaMetadataZeroed = 0x4000;
constexpr std::uint64_t kVistaClearHead = 0x2000;
constexpr std::uint64_t kNtfsRelocatedBytes = 0x2000;
constexpr std::uint64_t kToGoRelocatedBytes = 0x100000;

std::string Hex(std::uint64_t v)
{
    // Holds "0x", up to 16 hex digits and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

void Require(bool ok, const char* what)
{
    if (!ok)
        throw std::invalid_argument(std::string("synthetic volume layout: ") + what);
}

}  // namespace

bool VolumeLayout::InMetadataRegion(std::uint64_t offset) const
{
    // Comparing offset - m rather than offset < m + length keeps the sum from overflowing.
    return std::any_of(metadataOffsets.begin(), metadataOffsets.end(),
                       [&](std::uint64_t m) { return offset >= m && offset - m < metadataRegionLength; });
}

bool VolumeLayout::InRelocatedArea(std::uint64_t offset) const
{
    return offset >= relocatedOffset && offset - relocatedOffset < relocatedLength;
}

std::string VolumeLayout::Describe(std::uint64_t offset) const
{
    // Metadata copies are tested first, then the relocated area, so those names win over the head
    // and data checks.
    for (int k = 0; k < 3; ++k)
        if (offset >= metadataOffsets[k] && offset - metadataOffsets[k] < metadataRegionLength)
            return "metadata copy " + std::to_string(k + 1) + " +" + Hex(offset - metadataOffsets[k]);
    if (InRelocatedArea(offset))
        return "relocated header area +" + Hex(offset - relocatedOffset);
    // The head spans whichever is larger: the relocated length, or Vista's clear head.
    if (offset < std::max(relocatedLength, clearHeadLength))
        return "volume head (restored from the relocated copy) +" + Hex(offset);
    if (offset >= volumeSize)
        return "past the volume size " + Hex(volumeSize);
    return std::string(offset < encryptedSize ? "encrypted" : "unencrypted") + " data sector at " + Hex(offset);
}

VolumeLayout PlanLayout(const SyntheticVolumeSettings& settings)
{
    Require(settings.sectorSize == 512 || settings.sectorSize == 4096, "sector size must be 512 or 4096");
    VolumeLayout l{};
    l.form = settings.form;
    l.sectorSize = settings.sectorSize;
    // The cluster is 4096 bytes for either sector size: 8 sectors of 512, or one of 4096.
    l.clusterSize = settings.sectorSize == 512 ? 8 * 512 : settings.sectorSize;
    l.volumeSize = settings.volumeSize;
    // An encryptedSize of 0 means the whole volume is encrypted.
    l.encryptedSize = settings.encryptedSize == 0 ? settings.volumeSize : settings.encryptedSize;
    Require(l.volumeSize % l.clusterSize == 0 && l.volumeSize >= 16 * kMetadataRegion,
            "volume size must be a cluster multiple of at least 1 MiB");
    Require(l.encryptedSize % l.sectorSize == 0 && l.encryptedSize <= l.volumeSize,
            "encrypted size must be a sector multiple within the volume");
    // Dividing by 4 happens before multiplying, then the result rounds down to a cluster. For a
    // 1052672-byte volume, 263168 rounds to 262144 for copy 1.
    for (int k = 0; k < 3; ++k)
        l.metadataOffsets[k] = l.volumeSize / 4 * (k + 1) / l.clusterSize * l.clusterSize;

    if (settings.form == VolumeForm::Vista) {
        l.metadataRegionLength = kVistaMetadataZeroed;
        l.clearHeadLength = kVistaClearHead;
        l.relocatedOffset = 0;
        l.relocatedLength = 0;
    } else {
        l.metadataRegionLength = kMetadataRegion;
        l.clearHeadLength = 0;
        const std::uint64_t usual = settings.form == VolumeForm::ToGo ? kToGoRelocatedBytes : kNtfsRelocatedBytes;
        // A nonzero relocatedSectors overrides the usual size for the form.
        l.relocatedLength = settings.relocatedSectors != 0 ? std::uint64_t(settings.relocatedSectors) * l.sectorSize : usual;
        // This sits right after copy 1's full 64 KiB region.
        l.relocatedOffset = l.metadataOffsets[0] + kMetadataRegion;
    }

    // Every reserved part must sit inside the volume and apart from the others.
    const std::uint64_t head = std::max(l.relocatedLength, l.clearHeadLength);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts = {{0, head}, {l.relocatedOffset, l.relocatedLength}};
    for (std::uint64_t m : l.metadataOffsets)
        parts.push_back({m, kMetadataRegion});
    // After sorting by start, each part only has to end by the next one's start; zero-length parts
    // pass.
    std::sort(parts.begin(), parts.end());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Require(parts[i].first + parts[i].second <= l.volumeSize, "a reserved part runs past the volume");
        if (i > 0)
            Require(parts[i - 1].first + parts[i - 1].second <= parts[i].first, "reserved parts overlap");
    }
    // The head must lie inside the encrypted range: an NTFS head of 0x2000 rejects an
    // encryptedSize of 4096.
    Require(l.encryptedSize >= head, "the volume head must be converted before the rest");
    return l;
}

}  // namespace kb::synth
