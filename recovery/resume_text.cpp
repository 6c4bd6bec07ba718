/*
 * Maps resume, retry and scan-continuation notes to their texts, and picks the note for a leftover
 * record kind or a run's result. Each kRows entry pairs a note with an OutcomeText of two strings,
 * some with %1 to %3 placeholders. Choice entries separate their options with '|' and, like the
 * retry question, leave the second string empty. NoteFor and NoteForResult return notes that
 * ResumeNoteText then looks up.
 */
#include "recovery/resume_text.h"

#include "bitlocker/disk_library.h"

namespace kb::recovery {

namespace {

struct Row {
    ResumeNote note;
    OutcomeText text;
};

// Each note appears once, so lookup by note finds a single entry whatever the order.
constexpr Row kRows[] = {
    {ResumeNote::Resuming, {"继续上次中断的解密(已完成 %1%)?", "resuming at %1 %"}},
    {ResumeNote::ResumeChoice, {"继续|重新开始|取消", ""}},
    {ResumeNote::RecordDamaged,
     {"上次中断的解密留下的记录已损坏,重新开始解密",
      "not resuming: the record of the interrupted run does not read; starting afresh"}},
    {ResumeNote::OtherSource,
     {"上次中断的解密读取的是另一个解密盘,重新开始解密",
      "not resuming: the interrupted run read another source; starting afresh"}},
    {ResumeNote::OtherVolume,
     {"上次中断的解密解的是另一个分区,重新开始解密",
      "not resuming: the interrupted run decrypted another volume; starting afresh"}},
    {ResumeNote::OtherKey,
     {"上次中断的解密属于另一个分区或另一个密钥,重新开始解密",
      "not resuming: the interrupted run was of another volume or key; starting afresh"}},
    {ResumeNote::ChecksFailed,
     {"上次中断的解密留下的镜像未通过检查(比记录短,或抽查的扇区不符),重新开始解密",
      "not resuming: the image the interrupted run left fails its check (shorter than its record, or sampled "
      "sectors differ); starting afresh"}},
    {ResumeNote::Retry, {"重试未读取的扇区", "retrying the %1 unreadable sectors listed in %2"}},
    {ResumeNote::RetryQuestion,
     {"镜像%1中有%2个扇区未能读取。只重试这些扇区,还是重新解密整个镜像?", ""}},
    {ResumeNote::RetryChoice, {"重试未读取的扇区|替换整个镜像|取消", ""}},
    {ResumeNote::ImageOtherVolume,
     {"镜像与该解密盘、分区或密钥不符,未重试",
      "the image does not hold this source's volume decrypted with this key (its size or sampled sectors differ); "
      "nothing retried"}},
    {ResumeNote::ScanContinue, {"从上次停止处继续", "continuing the scan at sector %1 with %2 volumes found before"}},
    {ResumeNote::ScanContinueHint,
     {"从扇区 %1 继续扫描到扇区 %2,保留已找到的 %3 个分区",
      "continues the scan at sector %1 up to sector %2, keeping the %3 volumes found before"}},
    {ResumeNote::ScanRecordOther,
     {"扫描记录属于另一个硬盘或另一个扇区范围,从头开始扫描",
      "the scan record is of another disk or sector range, or does not read; scanning from the start"}},
};

}  // namespace

const OutcomeText* ResumeNoteText(ResumeNote note)
{
    // FindText searches kRows, matching on the note member.
    return FindText(kRows, &Row::note, note);
}

ResumeNote NoteFor(LeftoverKind kind)
{
    // Only three kinds have a note of their own; None, Resumable and any other value all give
    // Resuming.
    switch (kind) {
    case LeftoverKind::RecordDamaged: return ResumeNote::RecordDamaged;
    case LeftoverKind::OtherSource: return ResumeNote::OtherSource;
    case LeftoverKind::OtherVolume: return ResumeNote::OtherVolume;
    case LeftoverKind::None:
    case LeftoverKind::Resumable: break;
    }
    return ResumeNote::Resuming;
}

bool RefusedToContinue(int result)
{
    // Only the kind part of the result is compared, and only the two leftover kinds count as a
    // refusal.
    const int kind = bitlocker::ResultKind(result);
    return kind == bitlocker::kResultLeftoverMismatch || kind == bitlocker::kResultLeftoverDamaged;
}

ResumeNote NoteForResult(int result, bool retrying)
{
    // When retrying, mismatch and damage both become ImageOtherVolume; otherwise mismatch is
    // OtherKey and damage is ChecksFailed. Any other kind gives Resuming.
    switch (bitlocker::ResultKind(result)) {
    case bitlocker::kResultLeftoverMismatch: return retrying ? ResumeNote::ImageOtherVolume : ResumeNote::OtherKey;
    case bitlocker::kResultLeftoverDamaged: return retrying ? ResumeNote::ImageOtherVolume : ResumeNote::ChecksFailed;
    default: return ResumeNote::Resuming;
    }
}

}  // namespace kb::recovery
