/*
 * Reads, packs and unpacks the two raw GPT table areas. ReadAreas fills Areas from a disk.
 * BackupFileBytes joins primary and backup into one file. AreasFromBackupFile splits such a file
 * again, but only after checking that a header in it fits this disk's size.
 */
#include "partition/gpt_areas.h"

#include "partition/gpt_layout.h"
#include "partition/gpt_reader.h"

namespace kb::gpt {

namespace {

// 34 × 512 = 17408 bytes: the protective MBR, the header and a 32-sector array.
constexpr std::size_t kPrimaryAreaBytes = kPrimaryAreaSectors * kSectorBytes;
constexpr std::size_t kBackupAreaBytes = kBackupAreaSectors * kSectorBytes;

}  // namespace

// For a 1000-sector disk this is 967, so the area covers LBAs 967 to 999. The subtraction wraps on
// disks smaller than 33 sectors, so callers test DiskHoldsAreas first.
std::uint64_t Areas::BackupAreaLba() const { return diskSectors - kBackupAreaSectors; }

// At least 34 + 33 = 67 sectors, so the backup area starts after the primary area ends.
bool DiskHoldsAreas(std::uint64_t diskSectors) { return diskSectors >= kPrimaryAreaSectors + kBackupAreaSectors; }

bool ReadAreas(platform::SectorSource& source, std::uint64_t diskSectors, Areas* areas)
{
    if (!DiskHoldsAreas(diskSectors))
        return false;
    // Filled locally and moved out only after both reads succeed, so *areas is left untouched on
    // failure.
    Areas read;
    read.diskSectors = diskSectors;
    read.primary.resize(kPrimaryAreaBytes);
    read.backup.resize(kBackupAreaBytes);
    if (!platform::ReadWhole(source, 0, read.primary.data(), read.primary.size()) ||
        !platform::ReadWhole(source, read.BackupAreaLba() * kSectorBytes, read.backup.data(), read.backup.size()))
        return false;
    *areas = std::move(read);
    return true;
}

std::vector<std::uint8_t> BackupFileBytes(const Areas& areas)
{
    // Always 17408 + 16896 = 34304 bytes when the areas came from ReadAreas.
    std::vector<std::uint8_t> file = areas.primary;
    file.insert(file.end(), areas.backup.begin(), areas.backup.end());
    return file;
}

BackupFileProblem AreasFromBackupFile(const std::vector<std::uint8_t>& file, std::uint64_t diskSectors, Areas* areas)
{
    if (file.size() != kPrimaryAreaBytes + kBackupAreaBytes || !DiskHoldsAreas(diskSectors))
        return BackupFileProblem::WrongSize;
    const std::uint64_t lastLba = diskSectors - 1;
    Header header;
    // The primary header sits at file offset 512 (LBA 1). ParseHeader only requires alternateLba
    // to lie inside the disk, so matching it to the last sector is what ties this header to the
    // disk's size.
    const bool primaryFits = ParseHeader(file.data() + kSectorBytes, 1, diskSectors, &header) == CopyProblem::None &&
                             header.alternateLba == lastLba;
    // The backup header is the file's last 512 bytes. ParseHeader requires its own LBA to equal
    // lastLba, which already fixes the disk size.
    const bool backupFits = ParseHeader(file.data() + file.size() - kSectorBytes, lastLba, diskSectors, &header) ==
                            CopyProblem::None;
    if (!primaryFits && !backupFits)
        return BackupFileProblem::NotForThisDisk;
    // Both size checks and header checks come before this point, so *areas is written only when
    // the file is accepted.
    areas->diskSectors = diskSectors;
    areas->primary.assign(file.begin(), file.begin() + kPrimaryAreaBytes);
    areas->backup.assign(file.begin() + kPrimaryAreaBytes, file.end());
    return BackupFileProblem::None;
}

}  // namespace kb::gpt
