#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fveformat/fve_block.h"
#include "key_protectors.h"
#include "parallel_decryptor.h"
#include "platform/sector_source.h"
#include "disk_library.h"
#include "salvage/salvaging_reader.h"
#include "source_device.h"
#include "fveformat/volume_header.h"

namespace kb::bitlocker {

// A BitLocker volume inside a source, and after Unlock() its decrypted image: every sector
// decrypted (or copied where the encryption stops), the original first sectors put back, the
// metadata regions and the relocated-header area zeroed, exactly the volume's size long.
class BitLockerVolume
{
public:
    BitLockerVolume() = default;
    BitLockerVolume(const BitLockerVolume&) = delete;
    BitLockerVolume& operator=(const BitLockerVolume&) = delete;

    // Opens the source read-only, reads the volume header at volumeOffset and keeps every
    // metadata copy whose CRC-32 checks out. When the first sector is no header, the volume is
    // taken from a metadata copy instead: the one at source byte metadataPosition when that is
    // not 0, else the first found searching forward from volumeOffset (progress counts the
    // bytes searched; a stop request ends the search with kResultStopped). The copy must name
    // its own place relative to volumeOffset.
    ResultCode Open(const std::string& sourcePath, std::uint64_t volumeOffset, std::uint64_t metadataPosition = 0,
                    RunProgress* progress = nullptr);
    // The same through a source already open (a test's double).
    ResultCode Open(std::unique_ptr<platform::SectorSource> source, std::uint64_t volumeOffset,
                    std::uint64_t metadataPosition = 0, RunProgress* progress = nullptr);

    // Recovers the FVEK, works out the image layout and checks that the image's first sector is a
    // boot sector of the sector size used, trying the other allowed sizes when the header's field
    // fails; threads = decryption threads.
    // knownSize (0 = none) is the volume size the caller knows: it must equal the volume's own
    // size where that can be read, and it is the size of a partly converted volume whose boot
    // sector does not give one.
    ResultCode Unlock(const Credentials& credentials, unsigned threads, std::uint64_t knownSize = 0);

    SourceDevice& Source() { return m_source; }
    // The metadata copies that passed their checks; after Open().
    const std::vector<FveBlock>& Copies() const { return m_copies; }
    std::uint64_t Size() const { return m_volumeSize; }  // bytes of the image; after Unlock()
    std::uint32_t SectorSize() const { return m_sectorSize; }  // the decryption unit; after Unlock()
    // What tells this volume and its key from others, for the record of a partial image; after
    // Unlock(). The key check value gives nothing of the key away (see key_check.h).
    const std::array<std::uint8_t, 16>& VolumeGuid() const { return m_volumeGuid; }
    std::uint64_t MetadataOffset() const { return m_metadataOffset; }  // volume offset of the first copy
    const std::string& KeyCheck() const { return m_keyCheck; }

    // Decrypted bytes [offset, offset + size) of the image; both sector-aligned and inside
    // Size(). False when the source cannot be read or decryption fails.
    bool Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size);

    // Read() in two steps, so that the next range can be read while this one is decrypted:
    // ReadStored() only reads the stored bytes (for the image's first sectors, those of the
    // relocated header) and may run on another thread alongside Decrypt(), which turns them
    // into the image's bytes (one Decrypt() at a time).
    bool ReadStored(std::uint64_t offset, std::uint8_t* buffer, std::size_t size);
    // ReadStored() that goes on past what cannot be read, by the reader's rules: those bytes
    // are zeros and listed in volume offsets. The zeroed regions are not read at all; a source
    // that ends before the volume lists the rest as not read. After Unlock() only.
    salvage::SalvagedRead ReadStored(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                                     salvage::SalvagingReader& reader);
    // Decrypt() of what that read, with what it could not read zeros in the image.
    bool Decrypt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                 const std::vector<salvage::ByteRange>& notRead);
    bool Decrypt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size);

private:
    struct Range {
        std::uint64_t begin, end;
    };

    ResultCode ReadHeaderAndMetadata(std::uint64_t volumeOffset, std::uint64_t metadataPosition, RunProgress* progress);
    void ReadMetadataCopies();
    ResultCode TakeHeaderFromMetadata(std::uint64_t metadataPosition, RunProgress* progress);
    std::optional<FveBlock> CopyNamingItsPlace(std::uint64_t position);
    ResultCode SearchMetadata(RunProgress* progress, std::uint64_t* position);
    void AddWholeSectors(std::vector<salvage::ByteRange>* ranges, std::uint64_t begin, std::uint64_t end,
                         std::uint64_t limitBegin, std::uint64_t limitEnd) const;
    std::vector<std::uint32_t> SectorSizesToTry() const;
    ResultCode ConfirmFirstSector();
    ResultCode PlanLayout(const FveBlock& copy, std::uint64_t knownSize);
    ResultCode ChooseVolumeSize(const FveBlock& copy, std::uint64_t knownSize);
    bool SourceHolds(std::uint64_t offset, std::uint64_t size) const;
    bool DecryptStored(std::uint64_t storedOffset, std::uint8_t* data, std::size_t size);
    bool RelocatedHeaderIsPlain();

    SourceDevice m_source;
    std::uint64_t m_volumeOffset = 0;
    VolumeHeader m_header;
    std::uint32_t m_sectorSize = 0;  // the decryption unit, confirmed by the first sector
    std::vector<FveBlock> m_copies;
    std::unique_ptr<ParallelDecryptor> m_decryptor;
    std::array<std::uint8_t, 16> m_volumeGuid{};
    std::uint64_t m_metadataOffset = 0;
    std::string m_keyCheck;

    std::uint64_t m_volumeSize = 0;
    std::uint64_t m_encryptedEnd = 0;  // sectors stored below this volume offset are encrypted
    std::uint64_t m_plainHead = 0;     // Vista: the first bytes are stored unencrypted
    std::uint64_t m_relocatedOffset = 0, m_relocatedLength = 0;
    bool m_relocatedIsPlain = false;   // the relocated header was stored in the clear
    std::uint64_t m_vistaMftMirrCluster = 0;
    std::vector<Range> m_zeroed;
};

}  // namespace kb::bitlocker
