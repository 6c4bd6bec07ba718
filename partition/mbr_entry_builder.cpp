/*
 * Builds the new sector 0 that restores a found volume as an MBR partition entry, working on a
 * copy so the sector read from disk is never changed. PartitionTypeForRow and RestoredSectorCount
 * produce the type byte and size that BuildRestoredMbr writes. BuildRestoredMbr refuses any case
 * it cannot express before copying anything, then picks an entry, records any overlap and fills
 * that entry in. RandomDiskSignature supplies the value it needs when a disk signature must be
 * added.
 */
#include "partition/mbr_entry_builder.h"

#include "partition/gpt_reader.h"
#include "partition/mbr_layout.h"
#include "partition/volume_boot_sector.h"
#include "fveformat/volume_header.h"
#include "fveformat/volume_recognition.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

namespace kb::mbr {

namespace {

constexpr std::uint64_t kEntryLimit = std::uint64_t{1} << 32;  // sectors an entry's LBA fields can reach
constexpr std::uint32_t kFallbackSectorCount = 10000000;
// CHS fields of the written entry: beyond CHS addressing, so readers use the LBA fields.
constexpr BYTE kBeyondChs[kChsBytes] = {0xFE, 0x3F, 0x00};
constexpr int kPreferredEntry = 3;  // entry 4, where Windows tools put a restored volume
constexpr std::size_t kDiskSignatureOffset = 440;
constexpr BYTE kNtfsType = 0x07;
constexpr BYTE kFat32LbaType = 0x0C;

// Only the type byte decides: 0 is an empty entry, whatever the other fields hold.
bool EntryIsFree(const BYTE* sector0, int index) { return EntryAt(sector0, index)[kEntryType] == 0; }

// Entry 4 when it is free, else the first free one, else entry 4 (which is then replaced).
int ChosenEntry(const BYTE* sector0)
{
    if (EntryIsFree(sector0, kPreferredEntry))
        return kPreferredEntry;
    // Reached only when entry 4 is in use, so this scans entries 1 to 4 for the first free one.
    for (int i = 0; i < kEntryCount; ++i)
        if (EntryIsFree(sector0, i))
            return i;
    return kPreferredEntry;
}

}  // namespace

BYTE PartitionTypeForRow(const BYTE* firstSector, BYTE rowCode)
{
    // Only codes with the BitLocker high nibble are derived again; 0x07 comes back unchanged,
    // while 0xF7 depends on the header found in firstSector.
    if ((rowCode & 0xF0) != BITLOCKER_TYPE_MARK)
        return rowCode;
    const std::optional<bitlocker::VolumeHeader> header = bitlocker::ParseVolumeHeader(firstSector);
    if (!header)
        return 0;
    // Any parsed form other than ToGo gives NTFS.
    return header->form == bitlocker::VolumeForm::ToGo ? kFat32LbaType : kNtfsType;
}

std::uint64_t RestoredSectorCount(DWORDLONG sizeBytes)
{
    if (sizeBytes == 0)
        return kFallbackSectorCount;
    // Rounds up, so a partial last sector counts as a whole one: 1000000001 bytes is 1953125
    // sectors plus 1 byte, giving 1953126.
    return sizeBytes / kSectorSize + (sizeBytes % kSectorSize != 0 ? 1 : 0);
}

RestorePlan BuildRestoredMbr(const BYTE* sector0, DWORDLONG startSector, BYTE partitionType, DWORDLONG sizeBytes,
                             std::uint32_t newDiskSignature)
{
    RestorePlan plan;
    // Every refusal returns before the copy, so a refused plan keeps a zeroed sector and entry -1.
    if (gpt::IsProtectiveMbr(sector0)) {
        plan.refusal = RestoreRefusal::ProtectiveMbr;
        return plan;
    }
    if (IsVolumeBootSector(sector0)) {
        plan.refusal = RestoreRefusal::VolumeAtSectorZero;
        return plan;
    }
    if (startSector >= kEntryLimit) {
        plan.refusal = RestoreRefusal::StartBeyondEntry;
        return plan;
    }
    const std::uint64_t count = RestoredSectorCount(sizeBytes);
    // Subtracting instead of adding keeps the test from overflowing. With the previous check,
    // start plus count stays within 2^32: a start of 4294967000 allows at most 296 sectors.
    if (count > kEntryLimit - startSector) {
        plan.refusal = RestoreRefusal::EndBeyondEntry;
        return plan;
    }
    // PartitionTypeForRow returns 0 for a BitLocker row with no header left, and a 0 type would
    // write an empty entry.
    if (partitionType == 0) {
        plan.refusal = RestoreRefusal::NotBitLockerAnyMore;
        return plan;
    }

    std::copy_n(sector0, kSectorSize, plan.sector.begin());
    plan.entry = ChosenEntry(sector0);
    // Read from the original sector, so this is true only when ChosenEntry fell back to an
    // occupied entry 4.
    plan.entryInUse = !EntryIsFree(sector0, plan.entry);
    const std::uint64_t end = startSector + count;
    for (int i = 0; i < kEntryCount; ++i) {
        const BYTE* entry = EntryAt(sector0, i);
        // The chosen entry is skipped because its old partition is replaced, not kept.
        if (EntryIsFree(sector0, i) || i == plan.entry)
            continue;
        const std::uint64_t first = Le32(entry + kEntryFirstSector);
        const std::uint64_t otherEnd = first + Le32(entry + kEntrySectorCount);
        // Half-open ranges overlap; only the first overlapping entry is reported. A new partition
        // at 2048 with 100 sectors ends at 2148, and an entry at 2100 with 50 sectors ends at
        // 2150, so it overlaps.
        if (plan.overlappedEntry < 0 && first < end && startSector < otherEnd)
            plan.overlappedEntry = i;
    }

    BYTE* entry = plan.sector.data() + kFirstEntryOffset + kEntryBytes * static_cast<std::size_t>(plan.entry);
    // The restored partition is never marked active, and both CHS fields carry the beyond-CHS
    // bytes so that only the LBA fields place it.
    entry[kEntryBootIndicator] = 0x00;
    std::memcpy(entry + kEntryFirstChs, kBeyondChs, kChsBytes);
    entry[kEntryType] = partitionType;
    std::memcpy(entry + kEntryLastChs, kBeyondChs, kChsBytes);
    PutLe32(entry + kEntryFirstSector, static_cast<std::uint32_t>(startSector));
    PutLe32(entry + kEntrySectorCount, static_cast<std::uint32_t>(count));
    plan.partitionType = partitionType;
    plan.sectorCount = static_cast<std::uint32_t>(count);

    // A disk signature at byte 440 is written only along with the added 55 AA, and only over zero,
    // so an existing signature is kept.
    if (!HasBootSignature(sector0)) {
        plan.signatureAdded = true;
        plan.sector[kSignatureOffset] = kSignatureFirst;
        plan.sector[kSignatureOffset + 1] = kSignatureSecond;
        if (Le32(sector0 + kDiskSignatureOffset) == 0)
            PutLe32(plan.sector.data() + kDiskSignatureOffset, newDiskSignature);
    }
    return plan;
}

std::uint32_t RandomDiskSignature()
{
    std::random_device device;
    std::uint32_t signature = 0;
    // Zero is redrawn because BuildRestoredMbr treats a zero at byte 440 as no signature.
    while (signature == 0)
        signature = device();
    return signature;
}

}  // namespace kb::mbr
