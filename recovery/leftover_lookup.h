#pragma once
#include <cstdint>
#include <string>

namespace kb::recovery {

// What an output name has beside it from a decryption that was killed (see
// records/job_record.h), as far as can be told without unlocking the volume: the library
// checks the rest (volume, key, data) when it is asked to continue.
enum class LeftoverKind {
    None,           // no leftover of a killed run
    Resumable,      // a record of a run of this source and volume offset
    RecordDamaged,  // a leftover whose record does not read
    OtherSource,    // a leftover of a run that read another source
    OtherVolume,    // a leftover of a run that decrypted another volume of this source
};

struct Leftover {
    LeftoverKind kind = LeftoverKind::None;
    std::uint64_t doneBytes = 0;    // what the record counts as done (Resumable)
    std::uint64_t volumeBytes = 0;  // the image's size
    int DonePercent() const;        // rounded down, so that 100 % is never said of a leftover
};

// Paths as the user gives them (\\.\PHYSICALDRIVE<n> names a disk of the disk namespace).
Leftover FindLeftover(const std::string& output, const std::string& source, std::uint64_t volumeOffset);

}  // namespace kb::recovery
