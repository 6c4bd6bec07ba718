#pragma once
#include "byte_builder.h"
#include "fve_entries.h"
#include "seeded_bytes.h"
#include "synthetic_volume_settings.h"
#include "volume_layout.h"

#include <cstddef>
#include <cstdint>

namespace kb::synth {

// The keys and identities of one volume.
struct VolumeKeys {
    Guid volumeGuid;
    std::uint64_t filetime;
    Key256 vmk;
    Bytes fvekPayloadKey;
    std::uint64_t originalMftMirror;  // Vista: the $MFTMirr cluster that the boot sector lost
};

// One FVE metadata block as stored at each copy offset: block header, metadata header,
// entries, then the validation block (CRC-32) and the VMK-wrapped SHA-256 of the block.
struct MetadataBlock {
    Bytes bytes;
    std::size_t covered;              // (block +8) x 16: the bytes the CRC and SHA-256 cover
    std::size_t descriptionValueAt;   // where a damaged copy is garbled
};

// Builds the block; every protector gets its own salt and GUID from random and wraps the VMK.
MetadataBlock BuildMetadataBlock(const SyntheticVolumeSettings& settings, const VolumeLayout& layout, const VolumeKeys& keys,
                                 SeededBytes& random);

// The bytes a damaged copy stores at the start of its region (empty for a wiped copy).
Bytes DamagedCopy(const MetadataBlock& block, MetadataDamage damage);

}  // namespace kb::synth
