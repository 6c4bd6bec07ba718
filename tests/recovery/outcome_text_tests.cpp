// The words the window and the command line give each outcome: every enumerator has its row in
// both languages, placeholders are filled once, and a scan's report counts what it did not read
// the same way for both faces.
#include "bitlocker/disk_library.h"
#include "recovery/decrypt_outcome.h"
#include "recovery/key_text.h"
#include "recovery/mount_outcome.h"
#include "recovery/outcome_text.h"
#include "recovery/resume_text.h"
#include "recovery/scan_report.h"
#include "recovery/table_change_text.h"
#include "recovery/volume_info_text.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <gtest/gtest.h>

using namespace kb::recovery;

namespace {

// Each switch names every enumerator and this file is compiled with -Werror=switch: an outcome
// added to an enum without a case here stops the build, and the tests below then ask the tables
// for its row.
bool IsEnumerator(TableChangeStep value)
{
    // The cases list only named enumerators, so any other raw value falls to the final return
    // false.
    switch (value) {
    case TableChangeStep::None: case TableChangeStep::ReadDisk: case TableChangeStep::ChooseBackup:
    case TableChangeStep::WriteBackup: case TableChangeStep::OpenBackupFile: case TableChangeStep::ReadBackupFile:
    case TableChangeStep::OpenDisk: case TableChangeStep::WriteDisk: case TableChangeStep::Refused:
    case TableChangeStep::TablesChanged: case TableChangeStep::SectorSize: case TableChangeStep::ReadBack:
    case TableChangeStep::NotAnMbr: case TableChangeStep::HidesGpt: case TableChangeStep::OverVolume:
    case TableChangeStep::PastDiskEnd:
        return true;
    }
    // Raw values that match no case land here, and ForEachEnumerator skips them.
    return false;
}

bool IsEnumerator(kb::mbr::RestoreRefusal value)
{
    using kb::mbr::RestoreRefusal;
    switch (value) {
    case RestoreRefusal::None: case RestoreRefusal::ProtectiveMbr: case RestoreRefusal::VolumeAtSectorZero:
    case RestoreRefusal::StartBeyondEntry:
    case RestoreRefusal::EndBeyondEntry: case RestoreRefusal::NotBitLockerAnyMore:
        return true;
    }
    return false;
}

bool IsEnumerator(kb::gpt::EditRefusal value)
{
    using kb::gpt::EditRefusal;
    switch (value) {
    case EditRefusal::None: case EditRefusal::PrimaryDamaged: case EditRefusal::BackupDamaged:
    case EditRefusal::CopiesDiffer: case EditRefusal::LayoutUnsupported: case EditRefusal::SizeUnknown:
    case EditRefusal::OutsideUsable: case EditRefusal::Overlap: case EditRefusal::NoFreeSlot:
    case EditRefusal::GuidInUse:
        return true;
    }
    return false;
}

bool IsEnumerator(kb::gpt::BackupFileProblem value)
{
    using kb::gpt::BackupFileProblem;
    switch (value) {
    case BackupFileProblem::None: case BackupFileProblem::WrongSize: case BackupFileProblem::NotForThisDisk:
        return true;
    }
    return false;
}

// PartitionReread has no None enumerator, so the test checks it on its own below rather than
// through ExpectRowsForAll.
bool IsEnumerator(kb::platform::PartitionReread value)
{
    using kb::platform::PartitionReread;
    switch (value) {
    case PartitionReread::NotADisk: case PartitionReread::Done: case PartitionReread::Busy: case PartitionReread::Failed:
        return true;
    }
    return false;
}

bool IsEnumerator(ScanOutcome value)
{
    switch (value) {
    case ScanOutcome::None: case ScanOutcome::Completed: case ScanOutcome::Stopped: case ScanOutcome::DeviceEnded:
    case ScanOutcome::ReadFailed: case ScanOutcome::BufferUnavailable:
        return true;
    }
    return false;
}

// The result codes are plain constants rather than a scoped enum; the decrypt tests pass them to
// the table as their raw int.
bool IsEnumerator(kb::bitlocker::ResultCode value)
{
    using namespace kb::bitlocker;
    switch (value) {
    case kResultDone: case kResultStopped: case kResultBadArguments: case kResultSourceUnreadable:
    case kResultNotBitLocker: case kResultMalformedPassword: case kResultWrongPassword: case kResultUnsupported:
    case kResultOutputNotWritable: case kResultOutputIsSource: case kResultReadError: case kResultWriteError:
    case kResultNoProtector: case kResultSourceTruncated: case kResultVolumeSizeMismatch: case kResultNoOutcomeYet:
    case kResultBusy: case kResultOutOfResources: case kResultVolumeSizeUnknown: case kResultDoneWithUnreadable:
    case kResultSourceNotFileOrDevice: case kResultOutputInUse: case kResultOutputNameTooLong:
    case kResultFirstSectorUnconfirmed: case kResultOutputNoSpace: case kResultStartupKeyNotMatching:
    case kResultStartupKeyUnreadable: case kResultRecoveryGroupsFail: case kResultNoKeyFound: case kResultNoKeyOpens:
    case kResultLeftoverMismatch: case kResultLeftoverDamaged:
        return true;
    }
    return false;
}

bool IsEnumerator(ResumeNote value)
{
    switch (value) {
    case ResumeNote::Resuming: case ResumeNote::ResumeChoice: case ResumeNote::RecordDamaged:
    case ResumeNote::OtherSource: case ResumeNote::OtherVolume: case ResumeNote::OtherKey:
    case ResumeNote::ChecksFailed: case ResumeNote::Retry: case ResumeNote::RetryQuestion:
    case ResumeNote::RetryChoice: case ResumeNote::ImageOtherVolume:
    case ResumeNote::ScanContinue: case ResumeNote::ScanContinueHint: case ResumeNote::ScanRecordOther:
        return true;
    }
    return false;
}

bool IsEnumerator(kb::keys::RecoveryTextProblem value)
{
    using kb::keys::RecoveryTextProblem;
    switch (value) {
    case RecoveryTextProblem::None: case RecoveryTextProblem::Empty: case RecoveryTextProblem::BadCharacter:
    case RecoveryTextProblem::GroupCount: case RecoveryTextProblem::GroupLength: case RecoveryTextProblem::DigitCount:
        return true;
    }
    return false;
}

bool IsEnumerator(kb::bitlocker::ProtectorKind value)
{
    using kb::bitlocker::ProtectorKind;
    switch (value) {
    case ProtectorKind::RecoveryPassword: case ProtectorKind::Password: case ProtectorKind::StartupKey:
    case ProtectorKind::Tpm: case ProtectorKind::TpmPin: case ProtectorKind::TpmStartupKey:
    case ProtectorKind::TpmPinStartupKey: case ProtectorKind::ClearKey: case ProtectorKind::SmartCard:
    case ProtectorKind::Unknown:
        return true;
    }
    return false;
}

bool IsEnumerator(kb::bitlocker::ConversionState value)
{
    using kb::bitlocker::ConversionState;
    switch (value) {
    case ConversionState::Encrypted: case ConversionState::PartiallyEncrypted: case ConversionState::Decrypted:
    case ConversionState::Unknown:
        return true;
    }
    return false;
}

// VolumeForm has neither None nor Unknown, so every value it has must have its own distinct word.
bool IsEnumerator(kb::bitlocker::VolumeForm value)
{
    using kb::bitlocker::VolumeForm;
    switch (value) {
    case VolumeForm::Windows7: case VolumeForm::ToGo: case VolumeForm::Vista:
        return true;
    }
    return false;
}

bool IsEnumerator(MountOutcome value)
{
    switch (value) {
    case MountOutcome::Mounted: case MountOutcome::ImageMounted: case MountOutcome::MountPointMissing: case MountOutcome::MountPointNotFolder:
    case MountOutcome::MountPointNotEmpty: case MountOutcome::MountPointInUse: case MountOutcome::NoFuse: case MountOutcome::VolumeNotOpened:
    case MountOutcome::NoPrivateFolder: case MountOutcome::FuseMountFailed: case MountOutcome::ImageUnreadable:
    case MountOutcome::UnknownFileSystem: case MountOutcome::DriverMissing: case MountOutcome::FileSystemMountFailed:
    case MountOutcome::Unmounted: case MountOutcome::NotMountedHere: case MountOutcome::UnmountBusy:
    case MountOutcome::UnmountFailed:
        return true;
    }
    return false;
}

// Calls check for every enumerator of Enum among the values -64 to 255.
template <typename Enum, typename Check>
void ForEachEnumerator(Check check)
{
    // The range is signed so negative codes are visited too; an enumerator whose value lies
    // outside -64 to 255 is never checked.
    for (int raw = -64; raw < 256; ++raw)
        if (IsEnumerator(static_cast<Enum>(raw)))
            check(static_cast<Enum>(raw), raw);
}

// A row with words in both languages; a "nothing" value (None) may be silent.
template <typename Enum>
void ExpectRowsForAll(const OutcomeText* (*lookup)(Enum), const char* enumName)
{
    ForEachEnumerator<Enum>([&](Enum value, int raw) {
        const OutcomeText* text = lookup(value);
        // An ASSERT inside the lambda ends only this call, so the rest of the enumerators are
        // still checked and reported.
        ASSERT_NE(text, nullptr) << enumName << " " << raw << " has no row";
        ASSERT_NE(text->chinese, nullptr);
        ASSERT_NE(text->english, nullptr);
        // Only the value 0 may have empty English text; for Chinese, non-null is all this helper
        // demands, and the stricter checks are written out below.
        if (raw != 0) {
            EXPECT_STRNE(text->english, "") << enumName << " " << raw << " has no English text";
        }
    });
}

}  // namespace

TEST(OutcomeRows, EveryEnumeratorHasItsWords)
{
    ExpectRowsForAll<TableChangeStep>(TableChangeStepText, "TableChangeStep");
    ExpectRowsForAll<kb::mbr::RestoreRefusal>(MbrRefusalText, "mbr::RestoreRefusal");
    ExpectRowsForAll<kb::gpt::EditRefusal>(GptRefusalText, "gpt::EditRefusal");
    ExpectRowsForAll<kb::gpt::BackupFileProblem>(BackupFileProblemText, "gpt::BackupFileProblem");
    // Every ResumeNote needs Chinese text, and all but the three window-only notes need English
    // too.
    ForEachEnumerator<ResumeNote>([](ResumeNote value, int raw) {
        const OutcomeText* text = ResumeNoteText(value);
        ASSERT_NE(text, nullptr) << "ResumeNote " << raw << " has no row";
        EXPECT_STRNE(text->chinese, "") << raw;
        // The window's own questions and answers have no command-line words.
        if (value != ResumeNote::ResumeChoice && value != ResumeNote::RetryQuestion &&
            value != ResumeNote::RetryChoice) {
            EXPECT_STRNE(text->english, "") << raw;
        }
    });
    ExpectRowsForAll<kb::keys::RecoveryTextProblem>(RecoveryTextProblemText, "keys::RecoveryTextProblem");
    ExpectRowsForAll<MountOutcome>(MountOutcomeText, "MountOutcome");
    // The system's reading of a new table is silent when it happened (or there is nothing to read),
    // and says what to do in both languages when it did not.
    ForEachEnumerator<kb::platform::PartitionReread>([](kb::platform::PartitionReread value, int raw) {
        // The lookup must return a row even for the silent values, so callers never get a null.
        const OutcomeText* text = RereadOutcomeText(value);
        ASSERT_NE(text, nullptr) << "PartitionReread " << raw << " has no row";
        const bool silent =
            value == kb::platform::PartitionReread::NotADisk || value == kb::platform::PartitionReread::Done;
        // Emptiness has to match silence both ways: NotADisk and Done must give empty text, and
        // Busy and Failed must give text.
        EXPECT_EQ(std::string(text->english).empty(), silent) << raw;
        EXPECT_EQ(std::string(text->chinese).empty(), silent) << raw;
    });
    // A refusal is always shown by the window; a step may pass in silence (a cancelled dialog).
    ForEachEnumerator<kb::gpt::EditRefusal>([](kb::gpt::EditRefusal value, int raw) {
        if (raw != 0) {
            // This is stricter than ExpectRowsForAll, which accepts empty Chinese; value 0 is the
            // one left free to be silent.
            EXPECT_STRNE(GptRefusalText(value)->chinese, "") << raw;
        }
    });
    ForEachEnumerator<kb::mbr::RestoreRefusal>([](kb::mbr::RestoreRefusal value, int raw) {
        if (raw != 0) {
            EXPECT_STRNE(MbrRefusalText(value)->chinese, "") << raw;
        }
    });
    ForEachEnumerator<ScanOutcome>([](ScanOutcome value, int raw) {
        // A scan outcome has its own row type, with a title beside the two-language text.
        const ScanOutcomeText* text = ScanOutcomeTextFor(value);
        ASSERT_NE(text, nullptr) << "ScanOutcome " << raw << " has no row";
        EXPECT_STRNE(text->title, "");
        EXPECT_STRNE(text->text.chinese, "");
        // Only a completed scan goes without a line of its own on the command line.
        if (value != ScanOutcome::Completed) {
            EXPECT_STRNE(text->text.english, "") << raw;
        }
    });
    // The enumerator is only a count here; the table is keyed by the raw int, and even kResultDone
    // needs a title and words in both languages.
    ForEachEnumerator<kb::bitlocker::ResultCode>([](kb::bitlocker::ResultCode, int raw) {
        EXPECT_TRUE(HasDecryptOutcomeRow(raw)) << "result code " << raw << " has no row";
        const DecryptOutcomeMessage message = DecryptOutcomeFor(raw);
        ASSERT_NE(message.title, nullptr) << raw;
        EXPECT_STRNE(message.text, "");
        EXPECT_STRNE(message.english, "");
    });
    // kOutcomeLibraryNotLoaded is not a ResultCode enumerator, so it is checked by hand.
    EXPECT_TRUE(HasDecryptOutcomeRow(kOutcomeLibraryNotLoaded));
}

// A kind, state or form without its own row would fall back to another's words: each has words of
// its own, in both languages.
TEST(OutcomeRows, EveryVolumeInformationValueHasItsWords)
{
    // The sets drop duplicates, so a set size equal to the count of enumerators means no two
    // values share words.
    std::set<std::string> words, chinese, english;
    int kinds = 0;
    ForEachEnumerator<kb::bitlocker::ProtectorKind>([&](kb::bitlocker::ProtectorKind kind, int) {
        ++kinds;
        words.insert(ProtectorTypeWord(kind));
        chinese.insert(ProtectorKindText(kind).chinese);
        english.insert(ProtectorKindText(kind).english);
    });
    EXPECT_EQ(words.size(), static_cast<std::size_t>(kinds));
    EXPECT_EQ(chinese.size(), static_cast<std::size_t>(kinds));
    EXPECT_EQ(english.size(), static_cast<std::size_t>(kinds));
    // For states and forms only the single word is compared, not a two-language pair.
    std::set<std::string> states, forms;
    int stateCount = 0, formCount = 0;
    ForEachEnumerator<kb::bitlocker::ConversionState>([&](kb::bitlocker::ConversionState state, int) {
        ++stateCount;
        states.insert(StateWord(state));
    });
    ForEachEnumerator<kb::bitlocker::VolumeForm>([&](kb::bitlocker::VolumeForm form, int) {
        ++formCount;
        forms.insert(FormWord(form));
    });
    EXPECT_EQ(states.size(), static_cast<std::size_t>(stateCount));
    EXPECT_EQ(forms.size(), static_cast<std::size_t>(formCount));
}

TEST(OutcomeRows, CodesWithoutARowReadAsFailures)
{
    // A code the table does not know (400 here) gets the generic failure row: Chinese title and
    // text, no reason, and "failed" in English.
    const DecryptOutcomeMessage unknown = DecryptOutcomeFor(400);
    EXPECT_STREQ(unknown.title, "错误");
    EXPECT_STREQ(unknown.text, "解密失败");
    EXPECT_EQ(unknown.reason, nullptr);
    EXPECT_STREQ(unknown.english, "failed");
    // A null title is how a code tells the window to show nothing.
    EXPECT_EQ(DecryptOutcomeFor(-3).title, nullptr);  // not reported by the window
}

// The name becomes the generated test's suffix, so each one must be a valid identifier.
struct FillCase {
    const char* name;
    const char* pattern;
    std::vector<std::string> arguments;
    std::string expected;
};

class FillTextTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTextTest, FillsEachPlaceholderOnce)
{
    // The cases pin down the rules: %n takes the nth argument, counting from 1; text put in is
    // never scanned again; a placeholder with no argument stays as it is; %0 and a lone % are
    // kept.
    EXPECT_EQ(FillText(GetParam().pattern, GetParam().arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillTextTest,
    ::testing::Values(FillCase{"inOrder", "%1 of %2", {"a", "b"}, "a of b"},
                      FillCase{"outOfOrder", "%2, %1, %2", {"a", "b"}, "b, a, b"},
                      FillCase{"argumentHoldingAPlaceholder", "%1 to %2", {"/tmp/%2.mbr", "disk"}, "/tmp/%2.mbr to disk"},
                      FillCase{"missingArgumentStays", "%1 %3", {"a"}, "a %3"},
                      FillCase{"percentSignsStay", "100% %0 %", {"a"}, "100% %0 %"},
                      FillCase{"chinese", "扇区 %1 起 %2 个", {"5", "7"}, "扇区 5 起 7 个"}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

struct TableChangeCase {
    const char* name;
    TableChangeOutcome outcome;
    std::string chinese;
    std::string english;
};

// The default empty std::function is skipped, so a plain call sets only failedStep.
TableChangeOutcome Outcome(TableChangeStep step, std::function<void(TableChangeOutcome&)> adjust = {})
{
    TableChangeOutcome outcome;
    outcome.failedStep = step;
    if (adjust)
        adjust(outcome);
    return outcome;
}

class TableChangeTextTest : public ::testing::TestWithParam<TableChangeCase> {};

TEST_P(TableChangeTextTest, WordsTheStepAndItsReason)
{
    // The fields are the disk, the backup file and the system error text; "Permission denied"
    // shows up in the ReadDisk case.
    const TableChangeNames names{"disk0", "a.mbr", "Permission denied"};
    EXPECT_EQ(TableChangeText(GetParam().outcome, Language::Chinese, names), GetParam().chinese);
    EXPECT_EQ(TableChangeText(GetParam().outcome, Language::English, names), GetParam().english);
}

// A zero-based slot or entry is printed counting from 1: overlappedSlot 2 becomes "partition 3"
// and pastEndEntry 1 becomes "partition 2". A cancelled ChooseBackup is silent in Chinese but
// still gets an English line.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableChangeTextTest,
    ::testing::Values(
        TableChangeCase{"success", Outcome(TableChangeStep::None), "", ""},
        TableChangeCase{"cancelledIsSilentInTheWindow", Outcome(TableChangeStep::ChooseBackup), "",
                        "no backup file named"},
        TableChangeCase{"readDiskShowsTheError", Outcome(TableChangeStep::ReadDisk), "错误:Permission denied",
                        "cannot read sector 0 of disk0: Permission denied"},
        TableChangeCase{"sectorSize",
                        Outcome(TableChangeStep::SectorSize, [](TableChangeOutcome& o) { o.sectorSize = 4096; }),
                        "该磁盘的逻辑扇区大小为4096字节,本程序只在512字节扇区的磁盘上写入分区表,未写入任何内容",
                        "disk0 has 4096-byte logical sectors; tables are written only on 512-byte sector disks; "
                        "nothing was written"},
        TableChangeCase{"mbrRefusal",
                        Outcome(TableChangeStep::Refused,
                                [](TableChangeOutcome& o) { o.mbrRefusal = kb::mbr::RestoreRefusal::ProtectiveMbr; }),
                        "该磁盘是GPT磁盘,不能写入MBR分区表项,未写入任何内容",
                        "the disk's sector 0 is a protective MBR; nothing was written"},
        TableChangeCase{"gptOverlapNamesTheSlotFromOne",
                        Outcome(TableChangeStep::Refused,
                                [](TableChangeOutcome& o) {
                                    // Setting gpt picks the GPT refusal over the MBR one when the
                                    // text is worded.
                                    o.gpt = true;
                                    o.gptRefusal = kb::gpt::EditRefusal::Overlap;
                                    o.overlappedSlot = 2;
                                }),
                        "该分区与GPT分区表中的第3个分区重叠,未写入任何内容",
                        "the volume overlaps GPT partition 3; nothing was written"},
        TableChangeCase{"pastDiskEndNamesTheEntryAndTheDisk",
                        Outcome(TableChangeStep::PastDiskEnd,
                                [](TableChangeOutcome& o) {
                                    // diskSectors is printed as the disk's size, 131072, in both
                                    // languages.
                                    o.pastEndEntry = 1;
                                    o.diskSectors = 131072;
                                }),
                        "该备份中的第2个分区超出了这块磁盘的末尾(磁盘共131072个扇区),该备份可能来自另一块磁盘",
                        "partition 2 of a.mbr runs past the end of disk0 (131072 sectors), so the backup may be "
                        "another disk's; nothing was written (give --force to write it anyway)"},
        TableChangeCase{"backupFileOfAnotherDisk",
                        Outcome(TableChangeStep::Refused,
                                [](TableChangeOutcome& o) {
                                    // With gpt set and a file problem given, the backup-file words
                                    // are used, not an edit refusal.
                                    o.gpt = true;
                                    o.fileProblem = kb::gpt::BackupFileProblem::NotForThisDisk;
                                }),
                        "该GPT备份文件不属于这块磁盘(磁盘大小不符),未写入任何内容",
                        "the GPT backup file does not belong to a disk of this size; nothing was written"}),
    [](const ::testing::TestParamInfo<TableChangeCase>& info) { return std::string(info.param.name); });

// The restore confirmation names the entry and the type byte that are written, not the row's code.
TEST(RestorePlanWords, NameTheEntryAndTheTypeWritten)
{
    // mbrEntry 1 is printed as "entry 2"; the first sector, 4097, is passed apart from the plan,
    // and the type prints as 0x07.
    VolumeRestorePlan mbr;
    mbr.mbrEntry = 1;
    mbr.partitionType = 0x07;
    mbr.sectorCount = 204800;
    mbr.overlappedEntry = 0;
    const TableChangeNames names{"disk0", "a.mbr", ""};
    EXPECT_EQ(RestorePlanText(mbr, 4097, Language::English, names),
              "Save sector 0 of disk0 to a.mbr, then write entry 2 of its MBR: type 0x07, first sector 4097, "
              "204800 sectors?");
    EXPECT_EQ(RestorePlanText(mbr, 4097, Language::Chinese, names),
              "将备份分区表,然后在分区表第2项写入该分区(起始扇区4097,扇区数204800,类型0x07)");
    // overlappedEntry 0 gives "MBR entry 1". The warning starts with a space so it can be put
    // after the question as it stands.
    EXPECT_EQ(RestoreWarningsText(mbr, Language::English), " The volume overlaps MBR entry 1.");

    // Entry 3 prints as "entry 4"; overlappedEntry -1 means no overlap warning, leaving only the
    // in-use note.
    mbr.mbrEntry = 3;
    mbr.entryInUse = true;
    mbr.overlappedEntry = -1;
    EXPECT_EQ(RestoreWarningsText(mbr, Language::English),
              " No MBR entry is free: entry 4 holds a partition now; it is replaced (the backup keeps it).");

    // gptSlot 4 is worded "GPT entry 5" with the basic data partition type; this plan sets no
    // overlap or in-use flag, so no warning appears.
    VolumeRestorePlan gpt;
    gpt.gpt = true;
    gpt.gptSlot = 4;
    gpt.sectorCount = 204800;
    EXPECT_EQ(RestorePlanText(gpt, 24576, Language::English, names),
              "Save both GPT areas of disk0 to a.mbr, then add the volume to GPT entry 5: basic data partition, "
              "first sector 24576, 204800 sectors?");
    EXPECT_EQ(RestoreWarningsText(gpt, Language::English), "");
}

TEST(ScanReport, ClampsTheStopSectorToTheRangeEnd)
{
    // A volume reaching past the range's end counts as processed in full.
    const ScanReport past = MakeScanReport(ScanOutcome::Stopped, 1000, 8 * 512, 4 * 512, {});
    // Start 1000 plus the processed bytes capped at the range length: min(8*512, 4*512)/512 = 4,
    // giving 1004.
    EXPECT_EQ(past.stopSector, 1004u);
    const ScanReport within = MakeScanReport(ScanOutcome::ReadFailed, 1000, 3 * 512 + 100, 4 * 512, {});
    // 3*512+100 bytes count as 3 whole sectors, so 1000 + 3 = 1003; a partial sector is not
    // counted.
    EXPECT_EQ(within.stopSector, 1003u);
}

TEST(ScanReport, CountsEverySectorAnUnreadRangeTouches)
{
    // The unread byte ranges give sector ranges: bytes 512-1535 are sectors 1-2; bytes 4196-4707
    // touch sectors 8 and 9; the single byte at 8192 is sector 16. That makes 2 + 2 + 1 = 5
    // sectors.
    const ScanReport report = MakeScanReport(ScanOutcome::Completed, 0, 1 << 20, 1 << 20,
                                             {{512, 1024}, {4096 + 100, 512}, {8192, 1}});
    const std::vector<SectorRange> expected = {{1, 2}, {8, 2}, {16, 1}};
    EXPECT_EQ(report.unreadRanges, expected);
    EXPECT_EQ(report.unreadSectors, 5u);
}

TEST(ScanReport, SummaryListsRangesUpToTheLimit)
{
    const ScanReport report =
        MakeScanReport(ScanOutcome::Completed, 0, 1 << 20, 1 << 20, {{512, 512}, {2048, 1024}, {8192, 512}});
    // With a limit of 2, the Chinese text lists the first two ranges and then the total of 3;
    // SIZE_MAX lists all three in English. The sector total is 1 + 2 + 1 = 4.
    EXPECT_EQ(UnreadSummaryText(report, Language::Chinese, 2),
              "有 4 个扇区无法读取,已跳过:扇区 1 起 1 个;扇区 4 起 2 个;等共 3 段");
    EXPECT_EQ(UnreadSummaryText(report, Language::English, SIZE_MAX),
              "unreadable: 4 sectors not read, at sector (count): 1 (1), 4 (2), 16 (1)");
    // A report with no unread range gives an empty summary, so callers can add it with no test of
    // their own.
    EXPECT_EQ(UnreadSummaryText(MakeScanReport(ScanOutcome::Completed, 0, 512, 512, {}), Language::English, 5), "");
}
