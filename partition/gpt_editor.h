#pragma once
#include "partition/gpt_areas.h"
#include "partition/gpt_guid.h"

#include <cstdint>

// Adding a partition to a GPT disk's table, as a pure function of the two table areas read from
// the disk: the result is the two areas to write, or the reason nothing may be written.
namespace kb::gpt {

enum class EditRefusal {
    None,
    PrimaryDamaged,     // the primary copy is not whole (the table needs repairing first)
    BackupDamaged,      // the backup copy is not whole
    CopiesDiffer,       // the two arrays differ, so "the first free slot" would not be one slot
    LayoutUnsupported,  // an array lies outside its table area
    SizeUnknown,        // no sector count for the new partition
    OutsideUsable,      // the range is not inside the usable LBAs
    Overlap,            // the range overlaps an existing partition
    NoFreeSlot,
    GuidInUse,          // the unique GUID given is already taken
};

struct EditResult {
    EditRefusal refusal = EditRefusal::None;
    std::uint32_t slot = 0;            // the slot filled
    std::uint32_t overlappedSlot = 0;  // with Overlap: the first partition in the way
    Areas areas;                       // the areas to write
};

// The name Windows gives a basic data partition.
extern const char16_t kBasicDataName[];

// Adds a basic data partition of sectorCount sectors from firstLba, with the given unique GUID, in
// the first free slot of both arrays, and brings both array CRCs and both header CRCs up to date.
// Every other byte of the areas stays as it was.
EditResult AddBasicDataPartition(const Areas& areas, std::uint64_t firstLba, std::uint64_t sectorCount,
                                 const Guid& uniqueGuid);

}  // namespace kb::gpt
