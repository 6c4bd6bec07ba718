/*
 * Recognises the three BitLocker header layouts from a sector's jump bytes, boot signature and OEM
 * identifier, and reads the size and metadata fields they use. Each predicate goes through
 * IsHeader, and the getters read fixed little-endian fields without checking which layout the
 * sector has, so the caller must recognise the header first.
 */
#include "partition/volume_header.h"

#include "partition/mbr_layout.h"

#include <cstddef>

namespace {

constexpr std::size_t kOemOffset = 3;
constexpr std::size_t kOemBytes = 8;
constexpr BYTE kFveSignature[kOemBytes] = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-'};
constexpr BYTE kMswin41[kOemBytes] = {'M', 'S', 'W', 'I', 'N', '4', '.', '1'};

constexpr BYTE kJumpOpcode = 0xEB;
constexpr BYTE kJumpNop = 0x90;
constexpr BYTE kJump52 = 0x52;  // short jump over an NTFS-sized BPB
constexpr BYTE kJump58 = 0x58;  // short jump over a FAT32-sized BPB

constexpr std::size_t kTotalSectors32Offset = 32;
constexpr std::size_t kTotalSectors64Offset = 40;
constexpr std::size_t kMetadataOffsetOffset = 176;
constexpr std::size_t kMetadataVolumeSizeOffset = 16;

bool SameBytes(const BYTE* a, const BYTE* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Checks run in the order jump, signature and OEM, and && stops at the first mismatch.
bool IsHeader(const BYTE* sector, BYTE jumpTarget, const BYTE (&oem)[kOemBytes])
{
    return sector[0] == kJumpOpcode && sector[1] == jumpTarget && sector[2] == kJumpNop &&
           kb::mbr::HasBootSignature(sector) && SameBytes(sector + kOemOffset, oem, kOemBytes);
}

}  // namespace

// The 0x52 jump and the 0x58 jump use the same signature, so the jump byte alone tells these two
// layouts apart.
bool IsFveHeader52(const BYTE* sector) { return IsHeader(sector, kJump52, kFveSignature); }

bool IsFveHeader58(const BYTE* sector) { return IsHeader(sector, kJump58, kFveSignature); }

// The To Go header shares the 0x58 jump with the newer layout but has a FAT OEM string.
bool IsMswin41Header(const BYTE* sector) { return IsHeader(sector, kJump58, kMswin41); }

DWORDLONG GetTotalSectors64(const BYTE* sector) { return kb::ReadLe64(sector + kTotalSectors64Offset); }

// Zero-extended into 64 bits so that both size getters return the same type.
DWORDLONG GetTotalSectors32(const BYTE* sector) { return kb::ReadLe32(sector + kTotalSectors32Offset); }

DWORDLONG GetFveMetadataOffset(const BYTE* header) { return kb::ReadLe64(header + kMetadataOffsetOffset); }

// Metadata blocks start with the same eight bytes as the header's OEM field, at offset 0 instead
// of 3.
bool IsFveMetadataBlock(const BYTE* block) { return SameBytes(block, kFveSignature, kOemBytes); }

DWORDLONG GetFveMetadataVolumeSize(const BYTE* block) { return kb::ReadLe64(block + kMetadataVolumeSizeOffset); }
