/*
 * Lists the places where a file's or a block device's byte range is stored, so that two ranges can
 * be tested for a shared byte. Follow() maps a block device to its whole disk and records a Disk
 * place, then goes through any loop device to its backing file at the loop offset. The chain ends
 * with a File place once it reaches something other than a block device. ShareAByte() compares
 * every place of one list with every place of the other.
 */
#include "byte_places.h"

#include "disk_extent.h"
#include "platform/loop_device.h"

#include <algorithm>

namespace kb::bitlocker {

namespace {

using platform::FileIdentity;
using platform::FileKind;

// Loop devices over loop devices are rare; a bound keeps a loop of links finite.
constexpr int kMaxDepth = 8;

void Follow(const FileIdentity& what, std::uint64_t start, std::uint64_t size, const std::string& sysfs, int depth,
            std::vector<BytePlace>* places)
{
    if (depth > kMaxDepth || size == 0)
        return;
    if (what.kind != FileKind::BlockDevice) {
        places->push_back({BytePlace::Kind::File, what.device, what.inode, start, size});
        return;
    }
    std::uint64_t disk = what.specialDevice;
    if (const std::optional<DiskExtent> extent = BlockDeviceExtent(what.specialDevice, sysfs)) {
        // A range starting past the partition's end has no bytes on disk. Otherwise it is clipped
        // to the partition and becomes a whole-disk offset by adding the partition start.
        if (start >= extent->size)
            return;
        size = std::min(size, extent->size - start);
        disk = extent->disk;
        start += extent->start;
    }
    places->push_back({BytePlace::Kind::Disk, disk, 0, start, size});

    platform::LoopBacking backing;
    FileIdentity backingFile;
    if (!platform::ReadLoopBacking(disk, &backing, sysfs) || !platform::IdentifyFile(backing.file.c_str(), &backingFile))
        return;
    // A sum past UINT64_MAX would wrap, so the chain stops instead.
    if (backing.offset > UINT64_MAX - start)
        return;
    Follow(backingFile, backing.offset + start, size, sysfs, depth + 1, places);
}

bool StartsInside(const BytePlace& a, const BytePlace& b)
{
    // Subtracting avoids the overflow that b.start + b.size could give.
    return a.start >= b.start && a.start - b.start < b.size;
}

}  // namespace

bool BytePlace::Overlaps(const BytePlace& other) const
{
    return kind == other.kind && device == other.device && inode == other.inode && size != 0 && other.size != 0 &&
           (StartsInside(*this, other) || StartsInside(other, *this));
}

std::vector<BytePlace> PlacesOf(const FileIdentity& what, std::uint64_t start, std::uint64_t size, const std::string& sysfs)
{
    std::vector<BytePlace> places;
    Follow(what, start, size, sysfs, 0, &places);
    return places;
}

bool ShareAByte(const std::vector<BytePlace>& a, const std::vector<BytePlace>& b)
{
    return std::any_of(a.begin(), a.end(), [&b](const BytePlace& x) {
        return std::any_of(b.begin(), b.end(), [&x](const BytePlace& y) { return x.Overlaps(y); });
    });
}

}  // namespace kb::bitlocker
