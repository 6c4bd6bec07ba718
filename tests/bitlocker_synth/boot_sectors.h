#pragma once
#include "byte_builder.h"
#include "fve_entries.h"
#include "volume_layout.h"

#include <cstdint>

namespace kb::synth {

// Plaintext NTFS boot sector: total sectors at 0x28, $MFT / $MFTMirr clusters at 0x30 / 0x38,
// serial at 0x48.
Bytes NtfsBootSector(std::uint32_t sectorSize, std::uint64_t totalSectors, std::uint64_t mftMirrorCluster,
                     std::uint64_t serial);

// Plaintext FAT16 boot sector: total sectors in the u16 at 0x13, or the u32 at 0x20 when larger.
Bytes FatBootSector(std::uint32_t sectorSize, std::uint32_t totalSectors, std::uint32_t serial);

// The BitLocker boot sector stored at volume offset 0. Vista's is the plaintext NTFS boot sector
// with the OEM replaced and copy 1's cluster number in the $MFTMirr field.
Bytes FveBootSector(const VolumeLayout& layout, const Guid& identifier, const Bytes& plaintextBootSector);

// Identifier GUID of normal volumes: 4967D63B-2E29-4AD8-8399-F6A339E3D001.
extern const Guid kFveIdentifier;

// The NTFS $MFTMirr cluster field, which a Vista volume borrows for its first metadata copy.
constexpr std::size_t kNtfsMftMirrorAt = 0x38;

}  // namespace kb::synth
