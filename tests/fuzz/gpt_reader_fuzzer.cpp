// libFuzzer target: arbitrary bytes as a whole small disk image, read as a GUID partition table,
// once as they are and once with both headers' CRCs (and their arrays' CRCs, where the array lies
// in the image) made to match, so that the bound checks behind the CRCs are reached. Whenever a
// table is read, a partition is added in the usable range, and the edited areas must read back as
// a whole table holding the new entry, in both copies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/crc32.h"
#include "partition/gpt_areas.h"
#include "partition/gpt_editor.h"
#include "partition/gpt_layout.h"
#include "partition/gpt_reader.h"
#include "partition/mbr_layout.h"
#include "platform/memory_source.h"

namespace {

using namespace kb::gpt;

// Makes the array CRC and then the header CRC of the header at lba match, where the fields allow.
void MatchCrcs(std::vector<std::uint8_t>& image, std::uint64_t lba)
{
    const std::uint64_t sectors = image.size() / kSectorBytes;
    if (lba >= sectors)
        return;
    std::uint8_t* header = image.data() + lba * kSectorBytes;
    const std::uint64_t arrayLba = kb::Le64(header + kHeaderEntryArrayLba);
    const std::uint64_t arrayBytes =
        std::uint64_t{kb::Le32(header + kHeaderEntryCount)} * kb::Le32(header + kHeaderEntrySize);
    if (arrayLba < sectors && arrayBytes <= (sectors - arrayLba) * kSectorBytes)
        kb::PutLe32(header + kHeaderEntryArrayCrc,
                      kb::Crc32(image.data() + arrayLba * kSectorBytes, arrayBytes));
    const std::uint32_t headerSize = kb::Le32(header + kHeaderSize);
    if (headerSize > kSectorBytes)
        return;
    kb::PutLe32(header + kHeaderCrc, 0);
    kb::PutLe32(header + kHeaderCrc, kb::Crc32(header, headerSize));
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Checks what a read gave, then adds a partition and reads the edited areas back.
void ReadAndEdit(const std::vector<std::uint8_t>& image)
{
    kb::platform::MemorySource source(image.data(), image.size());
    const std::uint64_t sectors = image.size() / kSectorBytes;
    const ReadResult read = ReadGpt(source, sectors);
    if (read.source != TableSource::Primary && read.source != TableSource::Backup)
        return;
    const Header& h = read.header;
    Require(h.firstUsableLba <= h.lastUsableLba && h.lastUsableLba < sectors);
    Require(h.EntryArrayBytes() <= kMaxEntryArrayBytes);
    for (const Entry& e : read.entries)
        Require(e.slot < h.entryCount && e.name.size() <= kEntryNameUnits);

    Areas areas;
    if (!ReadAreas(source, sectors, &areas))
        return;
    const Guid unique = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const EditResult edit = AddBasicDataPartition(areas, h.firstUsableLba, 1, unique);
    if (edit.refusal != EditRefusal::None)
        return;
    Require(edit.areas.primary.size() == areas.primary.size() && edit.areas.backup.size() == areas.backup.size());
    std::vector<std::uint8_t> edited = image;
    std::copy(edit.areas.primary.begin(), edit.areas.primary.end(), edited.begin());
    std::copy(edit.areas.backup.begin(), edit.areas.backup.end(),
              edited.begin() + static_cast<std::ptrdiff_t>(areas.BackupAreaLba() * kSectorBytes));
    kb::platform::MemorySource editedSource(edited.data(), edited.size());
    const ReadResult after = ReadGpt(editedSource, sectors);
    Require(after.source == TableSource::Primary && after.backupProblem == CopyProblem::None);
    const auto added = std::find_if(after.entries.begin(), after.entries.end(),
                                    [&](const Entry& e) { return e.slot == edit.slot; });
    Require(added != after.entries.end() && added->uniqueGuid == unique && added->firstLba == h.firstUsableLba &&
            added->lastLba == h.firstUsableLba && added->typeGuid == kBasicDataType);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> image(data, data + size);
    ReadAndEdit(image);
    MatchCrcs(image, 1);
    MatchCrcs(image, image.size() / kSectorBytes - 1);
    ReadAndEdit(image);
    return 0;
}
