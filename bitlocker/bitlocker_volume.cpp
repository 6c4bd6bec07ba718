#include "bitlocker_volume.h"

#include "fveformat/boot_sector.h"
#include "key_check.h"
#include "base/little_endian.h"

#include <algorithm>
#include <cstring>

namespace kb::bitlocker {

namespace {

// Vista keeps the first 8 KiB unencrypted and only the first 16 KiB of a metadata region
// is metadata; later forms relocate the first sectors and own 64 KiB per copy.
constexpr std::uint64_t kVistaPlainHead = 0x2000;
constexpr std::uint64_t kVistaMetadataZeroed = 0x4000;
constexpr std::size_t kVistaMftMirrField = 0x38;

bool AddWithin(std::uint64_t a, std::uint64_t b, std::uint64_t limit)
{
    return a <= limit && b <= limit - a;
}

}  // namespace

ResultCode BitLockerVolume::Open(const std::string& sourcePath, std::uint64_t volumeOffset, std::uint64_t metadataPosition,
                                 RunProgress* progress)
{
    const ResultCode opened = m_source.Open(sourcePath);
    if (opened != kResultDone)
        return opened;
    return ReadHeaderAndMetadata(volumeOffset, metadataPosition, progress);
}

ResultCode BitLockerVolume::Open(std::unique_ptr<platform::SectorSource> source, std::uint64_t volumeOffset,
                                 std::uint64_t metadataPosition, RunProgress* progress)
{
    m_source.Use(std::move(source));
    return ReadHeaderAndMetadata(volumeOffset, metadataPosition, progress);
}

ResultCode BitLockerVolume::ReadHeaderAndMetadata(std::uint64_t volumeOffset, std::uint64_t metadataPosition,
                                                  RunProgress* progress)
{
    m_volumeOffset = volumeOffset;
    if (!SourceHolds(0, kBootSectorSize))
        return kResultNotBitLocker;
    std::uint8_t sector[kBootSectorSize];
    if (!m_source.ReadAt(m_volumeOffset, sector, sizeof sector))
        return kResultReadError;
    const std::optional<VolumeHeader> header = ParseVolumeHeader(sector);
    if (header) {
        m_header = *header;
    } else {
        const ResultCode found = TakeHeaderFromMetadata(metadataPosition, progress);
        if (found != kResultDone)
            return found;
    }
    ReadMetadataCopies();
    return m_copies.empty() ? kResultNotBitLocker : kResultDone;
}

ResultCode BitLockerVolume::TakeHeaderFromMetadata(std::uint64_t metadataPosition, RunProgress* progress)
{
    std::uint64_t position = metadataPosition;
    if (position == 0) {
        const ResultCode searched = SearchMetadata(progress, &position);
        if (searched != kResultDone)
            return searched;
    }
    const std::optional<FveBlock> block = CopyNamingItsPlace(position);
    if (!block)
        return kResultNotBitLocker;
    // The sector size is not known without the header: Unlock() tries each allowed one.
    constexpr std::uint32_t kMostNtfsRelocatedSectors = 16;
    m_header = VolumeHeader{};
    m_header.form = block->RelocatedSectors() > kMostNtfsRelocatedSectors ? VolumeForm::ToGo : VolumeForm::Windows7;
    for (int k = 0; k < 3; ++k)
        m_header.metadataOffsets[k] = block->CopyOffset(k);
    return kResultDone;
}

std::optional<FveBlock> BitLockerVolume::CopyNamingItsPlace(std::uint64_t position)
{
    if (position < m_volumeOffset || position >= m_source.Size())
        return std::nullopt;
    const std::uint64_t offset = position - m_volumeOffset;
    std::vector<std::uint8_t> region(static_cast<std::size_t>(std::min<std::uint64_t>(m_source.Size() - position, kMetadataRegionSize)));
    if (!m_source.ReadAt(position, region.data(), region.size()))
        return std::nullopt;
    std::optional<FveBlock> block = FveBlock::Parse(std::move(region));
    if (!block || !block->NamesCopyAt(offset))
        return std::nullopt;
    return block;
}

ResultCode BitLockerVolume::SearchMetadata(RunProgress* progress, std::uint64_t* position)
{
    constexpr std::size_t kChunk = 1u << 20;
    constexpr std::size_t kUnit = 512;  // every copy starts on a sector of the smallest size
    const std::uint64_t end = m_source.Size();
    if (progress != nullptr)
        progress->volumeBytes = end - m_volumeOffset;
    std::vector<std::uint8_t> chunk(kChunk);
    // A failing disk's unreadable sectors are passed over as a scan passes them (zeros, which no
    // block header matches); only a device that is gone ends the search.
    salvage::SalvagingReader reader(m_source.Sectors(), salvage::ScanRules());
    ResultCode result = kResultNotBitLocker;
    for (std::uint64_t at = m_volumeOffset; at < end && result == kResultNotBitLocker; at += kChunk) {
        if (progress != nullptr && progress->stopRequested) {
            result = kResultStopped;
            break;
        }
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at)) / kUnit * kUnit;
        if (size == 0)
            break;
        if (reader.Read(at, chunk.data(), size).deviceGone) {
            result = kResultReadError;
            break;
        }
        for (std::size_t off = 0; size - off >= kUnit; off += kUnit) {
            const std::optional<MetadataBlockHeader> header = ParseMetadataBlockHeader(chunk.data() + off);
            const std::uint64_t here = at + off;
            if (header && std::find(header->copyOffsets.begin(), header->copyOffsets.end(), here - m_volumeOffset) !=
                              header->copyOffsets.end() &&
                CopyNamingItsPlace(here)) {
                *position = here;
                result = kResultDone;
                break;
            }
        }
        if (progress != nullptr)
            progress->writtenBytes = at + size - m_volumeOffset;
    }
    if (progress != nullptr) {
        progress->volumeBytes = 0;
        progress->writtenBytes = 0;
    }
    return result;
}

bool BitLockerVolume::SourceHolds(std::uint64_t offset, std::uint64_t size) const
{
    return m_volumeOffset <= m_source.Size() && AddWithin(offset, size, m_source.Size() - m_volumeOffset);
}

void BitLockerVolume::ReadMetadataCopies()
{
    std::vector<std::uint64_t> offsets(m_header.metadataOffsets.begin(), m_header.metadataOffsets.end());
    if (m_header.form == VolumeForm::Vista)
        offsets.resize(1);  // the others come from the first block
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        const std::uint64_t offset = offsets[k];
        if (!SourceHolds(offset, 1))
            continue;
        const std::uint64_t available = m_source.Size() - m_volumeOffset - offset;
        std::vector<std::uint8_t> region(static_cast<std::size_t>(std::min<std::uint64_t>(available, kMetadataRegionSize)));
        if (!m_source.ReadAt(m_volumeOffset + offset, region.data(), region.size()))
            continue;
        std::optional<FveBlock> block = FveBlock::Parse(std::move(region));
        if (!block)
            continue;
        if (m_header.form == VolumeForm::Vista && offsets.size() == 1)
            for (int j = 0; j < 3; ++j)
                if (block->CopyOffset(j) != offset)
                    offsets.push_back(block->CopyOffset(j));
        m_copies.push_back(std::move(*block));
    }
}

ResultCode BitLockerVolume::Unlock(const Credentials& credentials, unsigned threads, std::uint64_t knownSize)
{
    VolumeKeys keys;
    switch (UnlockVolume(m_copies, credentials, &keys)) {
    case UnlockResult::Unlocked: break;
    case UnlockResult::NoProtector: return kResultNoProtector;
    case UnlockResult::WrongPassword: return kResultWrongPassword;
    case UnlockResult::MetadataDamaged: return kResultNotBitLocker;
    case UnlockResult::NoMatchingKeyId: return kResultStartupKeyNotMatching;
    }
    m_volumeGuid = m_copies[keys.copyIndex].VolumeGuid();
    m_metadataOffset = m_copies[keys.copyIndex].CopyOffset(0);
    m_keyCheck = KeyCheckValue(keys.fvek, m_volumeGuid);
    // A damaged bytes-per-sector field would decrypt every sector with the wrong unit: the sector
    // size is the one whose decrypted first sector is a boot sector stating that size. The header's
    // field is tried first; when no size passes, the failure of the header's own size is reported.
    ResultCode firstFailure = kResultDone;
    for (const std::uint32_t sectorSize : SectorSizesToTry()) {
        m_sectorSize = sectorSize;
        m_decryptor = ParallelDecryptor::Create(keys.method, keys.fvek, sectorSize, threads);
        if (!m_decryptor)
            return kResultUnsupported;
        ResultCode result = PlanLayout(m_copies[keys.copyIndex], knownSize);
        if (result == kResultDone)
            result = ConfirmFirstSector();
        if (result == kResultDone || result == kResultReadError)
            return result;
        if (firstFailure == kResultDone)
            firstFailure = result;
    }
    return firstFailure;
}

std::vector<std::uint32_t> BitLockerVolume::SectorSizesToTry() const
{
    // Without a header (bytes per sector 0) every allowed size is tried.
    std::vector<std::uint32_t> sizes;
    if (m_header.bytesPerSector != 0)
        sizes.push_back(m_header.bytesPerSector);
    for (const std::uint32_t size : {512u, 4096u, 1024u, 2048u})
        if (size != m_header.bytesPerSector)
            sizes.push_back(size);
    return sizes;
}

ResultCode BitLockerVolume::ConfirmFirstSector()
{
    // Vista's head is stored as it is: its first sector is the header itself.
    if (m_header.form == VolumeForm::Vista)
        return kResultDone;
    if (m_relocatedLength < m_sectorSize)
        return kResultFirstSectorUnconfirmed;
    std::vector<std::uint8_t> first(m_sectorSize);
    if (!Read(0, first.data(), first.size())) {
        // A failing disk may have lost the relocated first sector; the image's first sectors are
        // then zeros (and listed), but only a header that was read can vouch for the sector size.
        return m_sectorSize == m_header.bytesPerSector ? kResultDone : kResultReadError;
    }
    return BootSectorBytesPerSector(first.data()) == m_sectorSize ? kResultDone : kResultFirstSectorUnconfirmed;
}

ResultCode BitLockerVolume::PlanLayout(const FveBlock& copy, std::uint64_t knownSize)
{
    const std::uint64_t sectorSize = m_sectorSize;
    const std::uint64_t sourceBytes = m_source.Size() - m_volumeOffset;
    const std::uint64_t encryptedSize = copy.EncryptedSize();
    // Only whole sectors are decrypted: one starting below the encrypted size is ciphertext.
    m_encryptedEnd = encryptedSize > UINT64_MAX - sectorSize ? UINT64_MAX : (encryptedSize + sectorSize - 1) / sectorSize * sectorSize;

    const bool vista = m_header.form == VolumeForm::Vista;
    m_zeroed.clear();
    const std::uint64_t zeroedPerCopy = vista ? kVistaMetadataZeroed : kMetadataRegionSize;
    for (int k = 0; k < 3; ++k) {
        const std::uint64_t offset = copy.CopyOffset(k);
        m_zeroed.push_back({offset, offset > UINT64_MAX - zeroedPerCopy ? UINT64_MAX : offset + zeroedPerCopy});
    }
    if (vista) {
        m_plainHead = kVistaPlainHead;
        m_vistaMftMirrCluster = copy.RelocatedOffset();
        m_volumeSize = m_header.headerVolumeSize;
    } else {
        m_relocatedOffset = copy.RelocatedOffset();
        if (copy.RelocatedSectors() > UINT64_MAX / sectorSize)
            return kResultUnsupported;
        m_relocatedLength = copy.RelocatedSectors() * sectorSize;
        if (m_relocatedOffset % sectorSize != 0)
            return kResultUnsupported;
        if (!AddWithin(m_relocatedOffset, m_relocatedLength, sourceBytes))
            return kResultSourceTruncated;
        m_zeroed.push_back({m_relocatedOffset, m_relocatedOffset + m_relocatedLength});
        m_relocatedIsPlain = RelocatedHeaderIsPlain();
        const ResultCode sized = ChooseVolumeSize(copy, knownSize);
        if (sized != kResultDone)
            return sized;
    }
    if (knownSize != 0 && knownSize != m_volumeSize)
        return kResultVolumeSizeMismatch;
    if (m_volumeSize == 0 || m_volumeSize % sectorSize != 0 || m_volumeSize < m_plainHead)
        return kResultUnsupported;
    return kResultDone;
}

ResultCode BitLockerVolume::ChooseVolumeSize(const FveBlock& copy, std::uint64_t knownSize)
{
    // A volume whose encryption stopped part-way is as large as its file system says; FVE +16
    // is only where the encryption stopped. A finished conversion (state 4) is FVE +16 long.
    constexpr std::uint16_t kStateEncrypted = 4;
    const std::uint64_t encryptedSize = copy.EncryptedSize();
    std::uint64_t bootSize = 0;
    if (m_relocatedLength >= m_sectorSize) {
        // An unreadable first sector gives no size: the metadata's or the caller's is taken.
        std::vector<std::uint8_t> first(m_sectorSize);
        if (Read(0, first.data(), first.size()))
            bootSize = BootSectorVolumeSize(first.data());
    }
    if (bootSize >= encryptedSize)
        m_volumeSize = bootSize;
    else if (copy.CurrentState() == kStateEncrypted)
        m_volumeSize = encryptedSize;
    else if (knownSize >= encryptedSize)
        m_volumeSize = knownSize;  // nothing on the volume says how far the plain part goes
    else
        return kResultVolumeSizeUnknown;
    return kResultDone;
}

bool BitLockerVolume::DecryptStored(std::uint64_t storedOffset, std::uint8_t* data, std::size_t size)
{
    if (storedOffset >= m_encryptedEnd)
        return true;
    const std::size_t encrypted = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_encryptedEnd - storedOffset));
    return m_decryptor->Decrypt(storedOffset, data, encrypted);
}

bool BitLockerVolume::RelocatedHeaderIsPlain()
{
    // Volumes caught mid-conversion may keep the relocated header in the clear: then the
    // stored first sector is a boot sector and its decryption is not.
    if (m_relocatedLength < m_sectorSize || m_relocatedOffset >= m_encryptedEnd)
        return false;
    std::vector<std::uint8_t> stored(m_sectorSize);
    if (!m_source.ReadAt(m_volumeOffset + m_relocatedOffset, stored.data(), stored.size()))
        return false;
    std::vector<std::uint8_t> decrypted = stored;
    if (!m_decryptor->Decrypt(m_relocatedOffset, decrypted.data(), decrypted.size()))
        return false;
    return BootSectorVolumeSize(decrypted.data()) == 0 && BootSectorVolumeSize(stored.data()) != 0;
}

bool BitLockerVolume::Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t size)
{
    return ReadStored(offset, buffer, size) && Decrypt(offset, buffer, size);
}

bool BitLockerVolume::ReadStored(std::uint64_t offset, std::uint8_t* buffer, std::size_t size)
{
    // The image's first sectors are the relocated header: read where it is stored.
    const std::uint64_t end = offset + size;
    const std::uint64_t headEnd = std::min(end, m_relocatedLength);
    if (offset < headEnd && !m_source.ReadAt(m_volumeOffset + m_relocatedOffset + offset, buffer, headEnd - offset))
        return false;
    const std::uint64_t from = std::max(offset, headEnd);
    return from >= end || m_source.ReadAt(m_volumeOffset + from, buffer + (from - offset), end - from);
}

salvage::SalvagedRead BitLockerVolume::ReadStored(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                                                  salvage::SalvagingReader& reader)
{
    // The zeroed regions are never read: their bytes are not part of the image, and a failing
    // sector there must not cost a retry nor be listed.
    salvage::SalvagedRead result;
    const std::uint64_t end = offset + size;
    // Reads image bytes [position, pieceEnd) stored from source byte base + position on.
    const auto readPiece = [&](std::uint64_t base, std::uint64_t position, std::uint64_t pieceEnd) {
        const salvage::SalvagedRead piece =
            reader.Read(base + position, buffer + (position - offset), static_cast<std::size_t>(pieceEnd - position));
        result.readBytes += piece.readBytes;
        result.deviceGone = result.deviceGone || piece.deviceGone;
        if (piece.errorNumber != 0)
            result.errorNumber = piece.errorNumber;
        for (const salvage::ByteRange& range : piece.notRead)
            AddWholeSectors(&result.notRead, range.offset - base, range.End() - base, offset, end);
    };
    std::uint64_t position = offset;
    // The image's first sectors are the relocated header, read where it is stored; the volume's
    // own first sectors (the BitLocker header) are not part of the image.
    if (position < m_relocatedLength) {
        const std::uint64_t headEnd = std::min(end, m_relocatedLength);
        readPiece(m_volumeOffset + m_relocatedOffset, position, headEnd);
        position = headEnd;
    }
    while (position < end) {
        std::uint64_t pieceEnd = end;
        bool zeroed = false;
        for (const Range& zero : m_zeroed) {
            if (zero.begin <= position && position < zero.end) {
                pieceEnd = std::min(end, zero.end);
                zeroed = true;
                break;
            }
            if (zero.begin > position)
                pieceEnd = std::min(pieceEnd, zero.begin);
        }
        if (zeroed)
            std::memset(buffer + (position - offset), 0, static_cast<std::size_t>(pieceEnd - position));
        else
            readPiece(m_volumeOffset, position, pieceEnd);
        position = pieceEnd;
    }
    return result;
}

void BitLockerVolume::AddWholeSectors(std::vector<salvage::ByteRange>* ranges, std::uint64_t begin, std::uint64_t end,
                                      std::uint64_t limitBegin, std::uint64_t limitEnd) const
{
    // A volume sector decrypts as a whole: one that was read only in part is not read.
    const std::uint64_t sector = m_sectorSize;
    begin = std::max(limitBegin, begin / sector * sector);
    end = std::min(limitEnd, (end + sector - 1) / sector * sector);
    if (!ranges->empty() && ranges->back().End() >= begin) {
        ranges->back().length = std::max(ranges->back().End(), end) - ranges->back().offset;
        return;
    }
    ranges->push_back({begin, end - begin});
}

bool BitLockerVolume::Decrypt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size,
                              const std::vector<salvage::ByteRange>& notRead)
{
    if (!Decrypt(offset, buffer, size))
        return false;
    // Decrypted zeros are noise: what was not read is zeros in the image.
    for (const salvage::ByteRange& range : notRead)
        std::memset(buffer + (range.offset - offset), 0, static_cast<std::size_t>(range.length));
    return true;
}

bool BitLockerVolume::Decrypt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size)
{
    const std::uint64_t end = offset + size;
    // The relocated header was encrypted for the place where it is stored (or kept in the clear).
    const std::uint64_t headEnd = std::min(end, m_relocatedLength);
    if (offset < headEnd && !m_relocatedIsPlain &&
        !DecryptStored(m_relocatedOffset + offset, buffer, static_cast<std::size_t>(headEnd - offset)))
        return false;
    const std::uint64_t decryptFrom = std::max({offset, m_plainHead, m_relocatedLength});
    if (decryptFrom < end && !DecryptStored(decryptFrom, buffer + (decryptFrom - offset), static_cast<std::size_t>(end - decryptFrom)))
        return false;

    for (const Range& zero : m_zeroed) {
        const std::uint64_t from = std::max(offset, zero.begin), to = std::min(end, zero.end);
        if (from < to)
            std::memset(buffer + (from - offset), 0, static_cast<std::size_t>(to - from));
    }

    if (m_header.form == VolumeForm::Vista && offset == 0) {
        // Rebuild the NTFS boot sector: OEM name and the $MFTMirr cluster kept in the block.
        std::memcpy(buffer + 3, "NTFS    ", 8);
        PutLe64(buffer + kVistaMftMirrField, m_vistaMftMirrCluster);
    }
    return true;
}

}  // namespace kb::bitlocker
