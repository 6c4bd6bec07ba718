/*
 * Finds what a killed decryption left beside an output. It matches each abandoned temporary's
 * record against the source and volume offset, without opening the volume.
 */
#include "recovery/leftover_lookup.h"

#include "records/job_record.h"
#include "records/output_temporaries.h"
#include "platform/disk_namespace.h"
#include "platform/file_identity.h"

#include <algorithm>
#include <optional>

namespace kb::recovery {

int Leftover::DonePercent() const
{
    // An unknown size gives 0 rather than a division by it.
    if (volumeBytes == 0)
        return 0;
    const int percent = static_cast<int>(static_cast<long double>(doneBytes) * 100 / static_cast<long double>(volumeBytes));
    // Rounded down and held at 99 while any byte is left: 999 of 1000 bytes is 99.9 and shows as
    // 99. Only doneBytes >= volumeBytes gives 100.
    return doneBytes < volumeBytes ? std::min(percent, 99) : 100;
}

Leftover FindLeftover(const std::string& output, const std::string& source, std::uint64_t volumeOffset)
{
    Leftover leftover;
    std::string resolvedOutput, resolvedSource;
    if (!platform::ResolveDevicePath(output.c_str(), &resolvedOutput))
        return leftover;
    kb::records::JobIdentity wanted;
    wanted.sourcePath = source;
    if (platform::ResolveDevicePath(source.c_str(), &resolvedSource))
        platform::IdentifyFile(resolvedSource.c_str(), &wanted.source);
    for (const std::string& partial : kb::records::AbandonedTemporaries(resolvedOutput)) {
        const std::optional<kb::records::JobRecord> record = kb::records::LoadJobRecord(kb::records::RecordPathOf(partial));
        LeftoverKind kind = LeftoverKind::RecordDamaged;
        if (record) {
            // The size is the library's to judge, with the source open.
            wanted.sourceSize = record->identity.sourceSize;
            kind = !kb::records::SameSource(record->identity, wanted)    ? LeftoverKind::OtherSource
                   : record->identity.volumeOffset != volumeOffset ? LeftoverKind::OtherVolume
                                                                   : LeftoverKind::Resumable;
        }
        // The first resumable leftover wins at once. Otherwise the kind of the first leftover seen
        // is kept, so OtherSource followed by RecordDamaged reports OtherSource.
        if (kind == LeftoverKind::Resumable) {
            leftover = {kind, record->DoneBytes(), record->identity.volumeSize};
            return leftover;
        }
        if (leftover.kind == LeftoverKind::None)
            leftover.kind = kind;
    }
    return leftover;
}

}  // namespace kb::recovery
