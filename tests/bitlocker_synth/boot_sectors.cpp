/*
 * Builds plaintext NTFS and FAT boot sectors, and the BitLocker boot sector that stands at volume
 * offset 0. SignedSector lays down what all three share: the jump, OEM name, bytes per sector,
 * sectors per cluster and the 0x55AA signature. The public builders then write their filesystem
 * fields on top. FveBootSector either patches a given plaintext NTFS sector for Vista, or builds a
 * fresh FAT32-looking sector carrying the identifier GUID and the offsets of three metadata
 * copies.
 */
#include "boot_sectors.h"

#include "disk_folder.h"

#include <cstring>
#include <stdexcept>

namespace kb::synth {

const Guid kFveIdentifier = {0x3B, 0xD6, 0x67, 0x49, 0x29, 0x2E, 0xD8, 0x4A,
                             0x83, 0x99, 0xF6, 0xA3, 0x39, 0xE3, 0xD0, 0x01};

namespace {

// To Go carries this constant at 0x198 and "rSvD", u32 2 at 0x1D0.
constexpr std::uint8_t kToGoConstant[16] = {0x0E, 0x06, 0x80, 0xB5, 0x8A, 0x77, 0x57, 0x40,
                                            0xB3, 0x9A, 0xE3, 0xDF, 0x8E, 0x81, 0xB1, 0xA1};

Bytes SignedSector(std::uint32_t sectorSize, const char* jump, const char* oem)
{
    Bytes s(sectorSize, 0);
    std::memcpy(s.data(), jump, 3);
    std::memcpy(s.data() + 3, oem, 8);
    PutLe16(s, 0x0B, static_cast<std::uint16_t>(sectorSize));
    // Sectors per cluster is 8 for 512-byte sectors and 1 otherwise, so both 512 and 4096 sector
    // sizes give 4096-byte clusters.
    s[0x0D] = static_cast<std::uint8_t>(sectorSize == 512 ? 8 : 1);
    // The signature always goes at 0x1FE, so sectorSize must be at least 512.
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

void PutBytes(Bytes& s, std::size_t at, const void* data, std::size_t size)
{
    std::memcpy(s.data() + at, data, size);
}

}  // namespace

Bytes NtfsBootSector(std::uint32_t sectorSize, std::uint64_t totalSectors, std::uint64_t mftMirrorCluster,
                     std::uint64_t serial)
{
    Bytes s = SignedSector(sectorSize, "\xEB\x52\x90", "NTFS    ");
    s[0x15] = 0xF8;  // fixed disk
    PutLe64(s, 0x28, totalSectors);
    PutLe64(s, 0x30, 4);  // $MFT cluster
    PutLe64(s, kNtfsMftMirrorAt, mftMirrorCluster);
    s[0x40] = 0xF6;  // 1 KiB file records
    s[0x44] = 0x01;
    PutLe64(s, 0x48, serial);
    return s;
}

Bytes FatBootSector(std::uint32_t sectorSize, std::uint32_t totalSectors, std::uint32_t serial)
{
    Bytes s = SignedSector(sectorSize, "\xEB\x3C\x90", "MSDOS5.0");
    PutLe16(s, 0x0E, 8);  // reserved sectors
    s[0x10] = 2;          // FATs
    PutLe16(s, 0x11, 512);
    // Counts up to 65535 go in the 16-bit field and larger ones in the 32-bit field. For example,
    // 12288 sectors (6 MiB at 512 bytes) use 0x13.
    if (totalSectors <= 0xFFFF)
        PutLe16(s, 0x13, static_cast<std::uint16_t>(totalSectors));
    else
        PutLe32(s, 0x20, totalSectors);
    s[0x15] = 0xF8;
    s[0x26] = 0x29;
    PutLe32(s, 0x27, serial);
    PutBytes(s, 0x2B, "NO NAME    FAT16   ", 19);
    return s;
}

Bytes FveBootSector(const VolumeLayout& layout, const Guid& identifier, const Bytes& plaintextBootSector)
{
    if (layout.form == VolumeForm::Vista) {
        // Vista stores copy 1 as a cluster number, so an unaligned offset cannot be expressed. For
        // example, offset 0x100000 with 4096-byte clusters becomes cluster 256.
        if (layout.metadataOffsets[0] % layout.clusterSize != 0)
            throw std::invalid_argument("Vista metadata copy 1 must be cluster aligned");
        Bytes s = plaintextBootSector;
        // Only the jump and the OEM name, 11 bytes in all, are replaced; the rest of the NTFS
        // sector is kept.
        PutBytes(s, 0, "\xEB\x52\x90-FVE-FS-", 11);
        PutLe64(s, kNtfsMftMirrorAt, layout.metadataOffsets[0] / layout.clusterSize);
        return s;
    }
    const bool toGo = layout.form == VolumeForm::ToGo;
    Bytes s = SignedSector(layout.sectorSize, "\xEB\x58\x90", toGo ? "MSWIN4.1" : "-FVE-FS-");
    // FAT32-looking fields, so older systems see an unknown FAT volume.
    PutBytes(s, 0x47, "NO NAME    FAT32   ", 19);
    // The GUID sits at 0x1A8 on To Go and at 0xA0 otherwise. The three metadata offsets follow it
    // at +0x10, +0x18 and +0x20.
    const std::size_t guidAt = toGo ? 0x1A8 : 0xA0;
    PutBytes(s, guidAt, identifier.data(), identifier.size());
    for (int k = 0; k < 3; ++k)
        PutLe64(s, guidAt + 0x10 + 8 * k, layout.metadataOffsets[k]);
    if (toGo) {
        PutBytes(s, 0x198, kToGoConstant, sizeof kToGoConstant);
        PutBytes(s, 0x1D0, "rSvD", 4);
        PutLe32(s, 0x1D4, 2);
    }
    return s;
}

}  // namespace kb::synth
