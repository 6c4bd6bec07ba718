#pragma once
#include <string>
#include <vector>

#include "bitlocker_volume.h"
#include "salvage/salvaging_reader.h"

namespace kb::bitlocker {

// Whether an image file holds what the volume decrypts to in the given ranges, judged on
// sampled sectors: the first and the last sector of every range and sectors spread evenly over
// them all (a sector in every 64th part of the bytes at least), each decrypted afresh from the
// source and compared with the image's bytes. Sectors in `skip` (zeros in the image) and sectors
// the source cannot give now are passed over; when not one sector could be compared the image
// does not count as matching. A leftover of another source, volume or key differs in every
// sector, and one cut short or overwritten in a stretch of more than a 64th differs somewhere
// sampled. After Unlock(); reads the image through the page cache.
bool ImageMatchesVolume(BitLockerVolume& volume, const std::string& imagePath,
                        const std::vector<salvage::ByteRange>& ranges, const std::vector<salvage::ByteRange>& skip);

// [0, size) without the given ranges (in order, not overlapping).
std::vector<salvage::ByteRange> RangesOutside(const std::vector<salvage::ByteRange>& ranges, std::uint64_t size);

}  // namespace kb::bitlocker
