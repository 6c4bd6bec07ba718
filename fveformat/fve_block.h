#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fveformat/metadata_entries.h"

namespace kb::bitlocker {

// Each metadata copy owns a 64 KiB region at its offset.
constexpr std::size_t kMetadataRegionSize = 0x10000;

// What the first 512 bytes of a metadata copy say, read before the whole block is at hand.
struct MetadataBlockHeader {
    std::uint64_t volumeSize = 0;                // +16
    std::uint32_t relocatedSectors = 0;          // +28
    std::array<std::uint64_t, 3> copyOffsets{};  // +32, +40, +48
    std::uint64_t relocatedOffset = 0;           // +56
    std::array<std::uint8_t, 16> volumeGuid{};   // metadata header +16
};

// A sector that starts a metadata copy of the Windows 7+ forms: "-FVE-FS-", version 2 at +10,
// metadata header size 48 at +72 and the two metadata size fields (+64, +76) equal. Reads only
// the first 512 bytes; nullopt for anything else.
std::optional<MetadataBlockHeader> ParseMetadataBlockHeader(const std::uint8_t* sector);

// One metadata copy whose signature, sizes and CRC-32 checked out.
class FveBlock
{
public:
    // Parses the region read at a copy's offset (at most 64 KiB; less where the source ends).
    // nullopt when the signature, the size fields or the CRC-32 of the validation block fail.
    static std::optional<FveBlock> Parse(std::vector<std::uint8_t> region);

    std::uint16_t Version() const;           // +10: 2, or 1 on Vista
    std::uint16_t CurrentState() const;      // +12: 4 once the conversion is complete
    std::uint16_t NextState() const;         // +14
    std::uint64_t EncryptedSize() const;     // +16
    std::uint32_t RelocatedSectors() const;  // +28
    std::uint64_t CopyOffset(int k) const;   // +32, +40, +48
    // Whether the block names this volume offset as one of its three copies: a copy read
    // there knows itself to be there.
    bool NamesCopyAt(std::uint64_t offset) const;
    std::uint64_t RelocatedOffset() const;   // +56 (on Vista: the original $MFTMirr cluster)
    std::array<std::uint8_t, 16> VolumeGuid() const;  // metadata header +16, as stored
    std::uint16_t Method() const;            // metadata header +36: the encryption method code
    std::uint64_t CreationTime() const;      // metadata header +40: FILETIME, 100 ns since 1601 UTC

    // The top-level entries after the 48-byte metadata header at +64.
    std::vector<MetadataEntry> Entries() const;
    // The AES-CCM entry after the validation block; its payload is SHA-256 of Covered().
    std::optional<MetadataEntry> ValidationHashEntry() const;
    // The bytes that the CRC-32 and the SHA-256 cover: (u16 at +8) x 16.
    const std::uint8_t* Covered() const { return m_bytes.data(); }
    std::size_t CoveredSize() const { return m_covered; }

private:
    FveBlock(std::vector<std::uint8_t> bytes, std::size_t covered, std::size_t metadataSize);

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_covered = 0;
    std::size_t m_metadataSize = 0;
};

}  // namespace kb::bitlocker
