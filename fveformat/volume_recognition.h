#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "fveformat/fve_block.h"
#include "fveformat/volume_header.h"

// Type codes that mark a found BitLocker volume. The low nibble follows the MBR partition type.
constexpr std::uint8_t BITLOCKER_TYPE_MARK = 0xF0;
// EB 52 90 "-FVE-FS-" (Vista) and EB 58 90 "MSWIN4.1" (To Go) volumes.
constexpr std::uint8_t BITLOCKER_TYPE_FAT = 0xFB;
// EB 58 90 "-FVE-FS-" volumes (Windows 7 and later).
constexpr std::uint8_t BITLOCKER_TYPE_NTFS = 0xF7;

namespace kb::bitlocker {

// Reads up to size bytes at a byte offset counted from a candidate volume's first byte; returns
// how many were read (fewer where the device ends, 0 when the offset is out of reach).
using VolumeReader = std::function<std::size_t(std::uint64_t offset, std::uint8_t* buffer, std::size_t size)>;

// The metadata copy at a volume offset, if it checks out (signature, sizes, CRC-32) and lists that
// offset among its copies.
std::optional<FveBlock> ReadCopyAt(std::uint64_t offset, const VolumeReader& read);

// The first metadata copy the header names that checks out (signature, sizes, CRC-32) and lists
// its own offset among its copies; offsets count from the header's sector. Vista names only one.
std::optional<FveBlock> FirstNamedCopy(const VolumeHeader& header, const VolumeReader& read);

// A volume header that passed ParseVolumeHeader and whose metadata confirmed it.
struct RecognisedVolume {
    VolumeHeader header;
    std::uint8_t typeCode = 0;  // BITLOCKER_TYPE_NTFS for Windows 7+, BITLOCKER_TYPE_FAT otherwise
    std::uint64_t size = 0;     // what the header records, else the metadata's volume size
};

// A header counts only when a metadata block that checks out (signature, sizes, CRC-32) sits at
// one of the offsets it names, counted from the header's own sector, and lists that offset among
// its copies. So a FAT volume that only borrows the OEM name, a backup boot sector further in,
// and a header whose metadata is gone are not volumes.
std::optional<RecognisedVolume> RecogniseVolumeHeader(const std::uint8_t* sector, const VolumeReader& read);

// A volume found from one of its metadata copies, its header being gone or damaged.
struct VolumeFromMetadata {
    std::uint64_t start = 0;             // device byte of the volume's first sector
    std::uint64_t metadataPosition = 0;  // device byte of the copy it was found from
    std::uint8_t typeCode = 0;           // BITLOCKER_TYPE_FAT when the metadata says To Go, else NTFS
    std::uint64_t size = 0;              // the metadata's volume size
};

// A sector at device byte position that starts a metadata copy (ParseMetadataBlockHeader) gives
// one candidate start per copy offset: position - offset. A candidate counts when another copy
// with the same offsets, volume GUID and size sits at start + its offset; or, when no other copy
// survives, when this copy passes its CRC-32 and the device reaches the volume's end. Of several
// such single-copy candidates the one whose first sector still carries 55 AA is taken, else the
// first by copy order. Every field must be in bounds of the volume, and no start below
// earliestStart is taken. read takes device byte offsets.
std::optional<VolumeFromMetadata> RecogniseVolumeFromMetadata(const std::uint8_t* sector, std::uint64_t position,
                                                              std::uint64_t earliestStart, const VolumeReader& read);

}  // namespace kb::bitlocker
