/*
 * Turns the outcomes of partition-table changes into words in either language. Each kind of
 * outcome (the failed step, MBR and GPT refusals, GPT backup file problems, the system's partition
 * reread) has a table of rows looked up through Find, and FillText puts the names and numbers into
 * the placeholders. TableChangeText takes the failed step's row and builds a reason only for a
 * refusal, through RefusalReason, which checks a file problem first, then a GPT refusal, then an
 * MBR refusal. RestorePlanText and RestoreWarningsText word a VolumeRestorePlan for confirmation,
 * and RereadText words what the system did after a write.
 */
#include "recovery/table_change_text.h"

#include <cstdio>

namespace kb::recovery {
namespace {

// One table entry: the enumerator and its text in both languages.
template <typename Enum>
struct Row {
    Enum value;
    OutcomeText text;
};

// N is deduced from the array, so each table is passed whole; FindText matches value against the
// member named by the pointer.
template <typename Enum, std::size_t N>
const OutcomeText* Find(const Row<Enum> (&rows)[N], Enum value)
{
    return FindText(rows, &Row<Enum>::value, value);
}

// %1 the disk, %2 the file, %3 the system error, %4 the logical sector size, %5 a refusal's reason,
// %6 the 1-based MBR entry that runs past the disk's end, %7 the disk's size in sectors.
constexpr Row<TableChangeStep> kSteps[] = {
    {TableChangeStep::None, {"", ""}},
    {TableChangeStep::ReadDisk, {"错误:%3", "cannot read sector 0 of %1: %3"}},
    {TableChangeStep::ChooseBackup, {"", "no backup file named"}},
    {TableChangeStep::WriteBackup, {"写入文件出错", "cannot write the backup file %2: %3; the disk was not written"}},
    {TableChangeStep::OpenBackupFile, {"", "cannot open %2: %3"}},
    {TableChangeStep::ReadBackupFile, {"读入文件错误", "%2 holds fewer than 512 bytes; the disk was not written"}},
    {TableChangeStep::OpenDisk, {"打开磁盘错误", "cannot open %1 for writing: %3"}},
    {TableChangeStep::WriteDisk, {"写入文件出错", "writing the partition table of %1 failed: %3"}},
    {TableChangeStep::Refused, {"%5,未写入任何内容", "%5; nothing was written"}},
    {TableChangeStep::TablesChanged,
     {"磁盘上的分区表在列出分区之后已被改动,未写入任何内容。请重新选择该磁盘后再试",
      "the partition table of %1 changed while this ran; nothing was written"}},
    {TableChangeStep::SectorSize,
     {"该磁盘的逻辑扇区大小为%4字节,本程序只在512字节扇区的磁盘上写入分区表,未写入任何内容",
      "%1 has %4-byte logical sectors; tables are written only on 512-byte sector disks; nothing was written"}},
    {TableChangeStep::ReadBack,
     {"写入后读回的分区表与写入的内容不一致,请检查磁盘",
      "the partition table read back from %1 differs from what was written"}},
    {TableChangeStep::NotAnMbr,
     {"该文件不是分区表备份(第510、511字节不是55 AA),未写入磁盘",
      "%2 does not end its first sector in 55 AA, so it is no partition table; the disk was not written"}},
    {TableChangeStep::HidesGpt,
     {"该磁盘现在是GPT磁盘,而该文件是普通的MBR备份:写入后GPT分区表将不再被识别",
      "%1 is a GPT disk and %2 is a plain MBR backup: writing it would hide the GPT; nothing was written "
      "(give --force to write it anyway)"}},
    {TableChangeStep::OverVolume,
     {"该磁盘的第一个扇区现在是一个卷的引导扇区(整个磁盘是一个卷),写入后这个卷的第一个扇区将被覆盖",
      "sector 0 of %1 is a volume's boot sector now (the whole disk is one volume): writing %2 would overwrite it; "
      "nothing was written (give --force to write it anyway)"}},
    {TableChangeStep::PastDiskEnd,
     {"该备份中的第%6个分区超出了这块磁盘的末尾(磁盘共%7个扇区),该备份可能来自另一块磁盘",
      "partition %6 of %2 runs past the end of %1 (%7 sectors), so the backup may be another disk's; nothing was "
      "written (give --force to write it anyway)"}},
};

// None has empty texts; none of these rows holds a placeholder, so RefusalReason passes them on
// unfilled.
constexpr Row<mbr::RestoreRefusal> kMbrRefusals[] = {
    {mbr::RestoreRefusal::None, {"", ""}},
    {mbr::RestoreRefusal::ProtectiveMbr, {"该磁盘是GPT磁盘,不能写入MBR分区表项", "the disk's sector 0 is a protective MBR"}},
    {mbr::RestoreRefusal::VolumeAtSectorZero,
     {"该磁盘的第一个扇区是一个卷的引导扇区,不是分区表(整个磁盘就是一个卷),写入分区表项会破坏它",
      "sector 0 of the disk is a volume's boot sector, not a partition table (the whole disk is one volume); an entry "
      "written there would destroy it"}},
    {mbr::RestoreRefusal::StartBeyondEntry,
     {"该分区的起始扇区超出了MBR分区表项能表示的范围(2^32个扇区)",
      "the start sector does not fit an MBR entry (2^32 sectors)"}},
    {mbr::RestoreRefusal::EndBeyondEntry,
     {"该分区的结束位置超出了MBR分区表项能表示的范围(2^32个扇区)",
      "the volume's end does not fit an MBR entry (2^32 sectors)"}},
    {mbr::RestoreRefusal::NotBitLockerAnyMore,
     {"该扇区已不再是BitLocker卷的起始扇区", "the sector no longer holds a BitLocker volume header"}},
};

// %1 the 1-based GPT slot in the way.
constexpr Row<gpt::EditRefusal> kGptRefusals[] = {
    {gpt::EditRefusal::None, {"", ""}},
    {gpt::EditRefusal::PrimaryDamaged,
     {"该磁盘的GPT分区表已损坏或两份副本不一致,请先修复分区表", "the GPT is damaged or its two copies differ"}},
    {gpt::EditRefusal::BackupDamaged,
     {"该磁盘的GPT分区表已损坏或两份副本不一致,请先修复分区表", "the GPT is damaged or its two copies differ"}},
    {gpt::EditRefusal::CopiesDiffer,
     {"该磁盘的GPT分区表已损坏或两份副本不一致,请先修复分区表", "the GPT is damaged or its two copies differ"}},
    {gpt::EditRefusal::LayoutUnsupported, {"该磁盘的GPT分区表布局不受支持", "the GPT's layout is not supported"}},
    {gpt::EditRefusal::SizeUnknown,
     {"该分区的大小未知,无法写入GPT分区表", "the volume's size is unknown (give --size)"}},
    {gpt::EditRefusal::OutsideUsable,
     {"该分区超出了GPT分区表的可用扇区范围", "the volume lies outside the GPT's usable sectors"}},
    {gpt::EditRefusal::Overlap, {"该分区与GPT分区表中的第%1个分区重叠", "the volume overlaps GPT partition %1"}},
    {gpt::EditRefusal::NoFreeSlot, {"GPT分区表中已没有空闲的分区表项", "the GPT has no free entry"}},
    {gpt::EditRefusal::GuidInUse, {"新分区的GUID已被占用,请重试", "the new partition's GUID is taken already; try again"}},
};

// The two problems share the same words, so the user is told the same thing for both.
constexpr Row<gpt::BackupFileProblem> kFileProblems[] = {
    {gpt::BackupFileProblem::None, {"", ""}},
    {gpt::BackupFileProblem::WrongSize,
     {"该GPT备份文件不属于这块磁盘(磁盘大小不符)", "the GPT backup file does not belong to a disk of this size"}},
    {gpt::BackupFileProblem::NotForThisDisk,
     {"该GPT备份文件不属于这块磁盘(磁盘大小不符)", "the GPT backup file does not belong to a disk of this size"}},
};

// %1 the 1-based entry or slot, %2 the first sector, %3 the sector count, %4 the type byte in hex
// (MBR), %5 the disk, %6 the backup file.
constexpr OutcomeText kMbrPlan = {
    "将备份分区表,然后在分区表第%1项写入该分区(起始扇区%2,扇区数%3,类型0x%4)",
    "Save sector 0 of %5 to %6, then write entry %1 of its MBR: type 0x%4, first sector %2, %3 sectors?"};
// No type placeholder: on a GPT disk the volume is always added as a basic data partition, and %1
// comes from gptSlot.
constexpr OutcomeText kGptPlan = {
    "将备份GPT分区表,然后在GPT分区表第%1项写入该分区(起始扇区%2,扇区数%3,基本数据分区)",
    "Save both GPT areas of %5 to %6, then add the volume to GPT entry %1: basic data partition, first sector %2, "
    "%3 sectors?"};
// The English texts of both warnings begin with a space, since RestoreWarningsText joins them with
// no separator.
constexpr OutcomeText kEntryReplaced = {
    "注意:MBR的4个分区表项都已被占用,第4项中的分区将被替换(备份文件中仍保留它)。",
    " No MBR entry is free: entry 4 holds a partition now; it is replaced (the backup keeps it)."};
// %1 the 1-based entry overlapped.
constexpr OutcomeText kOverlap = {"注意:该分区与MBR的第%1个分区重叠。", " The volume overlaps MBR entry %1."};

// %1 the disk, %3 the system's refusal.
constexpr Row<platform::PartitionReread> kRereads[] = {
    {platform::PartitionReread::NotADisk, {"", ""}},
    {platform::PartitionReread::Done, {"", ""}},
    {platform::PartitionReread::Busy,
     {"该磁盘上有分区正在使用,系统未能重新读取分区表:请关闭或卸载其上的分区后运行 partprobe,或重新插拔磁盘、重启电脑后再查看新的分区",
      "the system did not read the new partition table of %1 (a partition of it is in use); unmount it and run "
      "'partprobe %1', or unplug and replug the disk (or restart) to see the new partition"}},
    {platform::PartitionReread::Failed,
     {"系统未能重新读取分区表(%3):请运行 partprobe,或重新插拔磁盘、重启电脑后再查看新的分区",
      "the system did not read the new partition table of %1 (%3); run 'partprobe %1', or unplug and replug the "
      "disk (or restart) to see the new partition"}},
};

// A value with no row reads as empty text instead of dereferencing null.
const char* Words(const OutcomeText* text, Language language) { return text == nullptr ? "" : In(*text, language); }

// Why a change was refused: a GPT backup file that is not this disk's, else the GPT's or the
// MBR's own refusal.
std::string RefusalReason(const TableChangeOutcome& outcome, Language language)
{
    // A backup file that is not this disk's takes precedence over any GPT or MBR refusal.
    if (outcome.fileProblem != gpt::BackupFileProblem::None)
        return Words(BackupFileProblemText(outcome.fileProblem), language);
    if (outcome.gpt)
        return FillText(Words(GptRefusalText(outcome.gptRefusal), language),
                        {std::to_string(outcome.overlappedSlot + 1)});
    // Reached only for an MBR disk without a file problem; these rows have no placeholders.
    return Words(MbrRefusalText(outcome.mbrRefusal), language);
}

}  // namespace

// Public entry points to the tables, also used by Words and RefusalReason above.
const OutcomeText* TableChangeStepText(TableChangeStep step) { return Find(kSteps, step); }
const OutcomeText* MbrRefusalText(mbr::RestoreRefusal refusal) { return Find(kMbrRefusals, refusal); }
const OutcomeText* GptRefusalText(gpt::EditRefusal refusal) { return Find(kGptRefusals, refusal); }
const OutcomeText* BackupFileProblemText(gpt::BackupFileProblem problem) { return Find(kFileProblems, problem); }
const OutcomeText* RereadOutcomeText(platform::PartitionReread reread) { return Find(kRereads, reread); }

std::string RestorePlanText(const VolumeRestorePlan& plan, std::uint64_t startSector, Language language,
                            const TableChangeNames& names)
{
    // Room for two hex digits and the terminating null; a type of 0x07 prints as "07".
    char type[3];
    std::snprintf(type, sizeof type, "%02X", static_cast<unsigned>(plan.partitionType));
    // Both the slot and the entry are 0-based and are shown plus one, so MBR entry 0 reads "entry
    // 1".
    const int entry = plan.gpt ? static_cast<int>(plan.gptSlot) : plan.mbrEntry;
    // The values fill %1 to %6 in order: the entry, the first sector, the sector count, the type,
    // the disk and the backup file.
    return FillText(In(plan.gpt ? kGptPlan : kMbrPlan, language),
                    {std::to_string(entry + 1), std::to_string(startSector), std::to_string(plan.sectorCount), type,
                     names.disk, names.file});
}

std::string RestoreWarningsText(const VolumeRestorePlan& plan, Language language)
{
    std::string text;
    // The plan found no free MBR entry and will overwrite entry 4.
    if (plan.entryInUse)
        text += In(kEntryReplaced, language);
    // A negative overlappedEntry means no overlap; entry 0 reads "MBR entry 1".
    if (plan.overlappedEntry >= 0)
        text += FillText(In(kOverlap, language), {std::to_string(plan.overlappedEntry + 1)});
    return text;
}

std::string RereadText(const TableChangeOutcome& outcome, Language language, const TableChangeNames& names)
{
    // The names fill %1 to %3; NotADisk and Done have empty rows, so an image file or a reread
    // that worked yields empty text.
    return FillText(Words(RereadOutcomeText(outcome.reread), language), {names.disk, names.file, names.systemError});
}

std::string TableChangeText(const TableChangeOutcome& outcome, Language language, const TableChangeNames& names)
{
    const std::string reason =
        outcome.failedStep == TableChangeStep::Refused ? RefusalReason(outcome, language) : std::string();
    // The seven values fill %1 to %7 in order; a pastEndEntry of 1 reads "partition 2", and a row
    // that names no placeholder leaves its value unused.
    return FillText(Words(TableChangeStepText(outcome.failedStep), language),
                    {names.disk, names.file, names.systemError, std::to_string(outcome.sectorSize), reason,
                     std::to_string(outcome.pastEndEntry + 1), std::to_string(outcome.diskSectors)});
}

}  // namespace kb::recovery
