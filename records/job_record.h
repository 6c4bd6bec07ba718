#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "salvage/salvaging_reader.h"

namespace kb::records {

// What a decryption is: which source, which volume in it, which key. Two runs with the same
// identity write the same image, so the second may take over what the first left.
struct JobIdentity {
    std::string sourcePath;                 // as the run was given it; empty when it holds a line break
    platform::FileIdentity source;          // the source file or device as the system knows it
    std::uint64_t sourceSize = 0;
    std::uint64_t volumeOffset = 0;         // byte offset of the volume within the source
    std::uint64_t metadataOffset = 0;       // volume offset of the first metadata copy
    std::array<std::uint8_t, 16> volumeGuid{};
    std::uint64_t volumeSize = 0;           // bytes of the image
    std::string keyCheck;                   // KeyCheckValue() of the volume key, 64 hex digits
};

// The record kept beside a partial image: its job and how far it got. Byte ranges are volume
// offsets, in order, not overlapping; every unreadable range lies within a done range (those
// bytes are zeros in the partial).
struct JobRecord {
    JobIdentity identity;
    std::vector<salvage::ByteRange> done;
    std::vector<salvage::ByteRange> unreadable;

    std::uint64_t DoneBytes() const;
};

// Whether ranges are in order, not empty, not overlapping and within [0, end).
bool RangesInOrderWithin(const std::vector<salvage::ByteRange>& ranges, std::uint64_t end);

// Whether two identities name the same source: equal sizes, and the same file or device (its
// identity) or the same path as given (a disk that came back under the same name).
bool SameSource(const JobIdentity& a, const JobIdentity& b);
// Same source, and the same volume at the same place opened with the same key.
bool SameJob(const JobIdentity& a, const JobIdentity& b);

// The record as text (see README "Interrupted work"): a first line naming the format, one
// "key value" line for each field of the identity, a "done" and an "unreadable" line per range,
// and the check line of record_file.h.
std::string FormatJobRecord(const JobRecord& record);
// nullopt for anything but a whole record of this format whose check value holds and whose ranges
// are in order and inside the volume.
std::optional<JobRecord> ParseJobRecord(const std::string& text);

// Where the record of a partial image is kept: beside it, "<partial>.record".
std::string RecordPathOf(const std::string& partialPath);

// Writes the record so that a crash leaves the old one or the new one whole: a temporary beside
// it, flushed, renamed over it, and the folder flushed. False with errno set.
bool SaveJobRecord(const std::string& path, const JobRecord& record);
// nullopt when the file cannot be read or does not parse.
std::optional<JobRecord> LoadJobRecord(const std::string& path);

}  // namespace kb::records
