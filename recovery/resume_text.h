#pragma once
#include "recovery/leftover_lookup.h"
#include "recovery/outcome_text.h"

namespace kb::recovery {

// What the window and the command line say about continuing interrupted work: taking over a
// killed decryption's partial image, retrying the sectors a finished one could not read, and
// continuing a scan.
enum class ResumeNote {
    Resuming,          // %1: the percent done. The window asks it as a question
    ResumeChoice,      // the window's three answers to that question, as "continue|restart|cancel"
    RecordDamaged,     // a leftover was not taken over, and why (these five)
    OtherSource,
    OtherVolume,
    OtherKey,          // the library said the leftover is of another source, volume or key
    ChecksFailed,      // the library said the leftover fails its checks
    Retry,             // %1: sectors listed, %2: the list's file
    RetryQuestion,     // %1: the image, %2: its unreadable sectors. The window asks what to do
    RetryChoice,       // the window's answers to it, as "retry|replace|cancel"
    ImageOtherVolume,  // the finished image to retry does not match this source, volume and key
    ScanContinue,      // %1: the sector it goes on from, %2: rows found before. The window's button: its name
    ScanContinueHint,  // the window's button: %1 the sector it goes on from, %2 the range's end, %3 rows found before
    ScanRecordOther,   // a scan record of another disk or range, not used
};

// The row of every enumerator.
const OutcomeText* ResumeNoteText(ResumeNote note);

// The note that says why a leftover of that kind is not taken over; Resuming for a resumable one
// and None.
ResumeNote NoteFor(LeftoverKind kind);
// Whether the library refused to take over a leftover or to retry an image (30 or 31): nothing
// was written.
bool RefusedToContinue(int result);
// The note for a library result that refused to continue a leftover or retry an image
// (30 or 31); Resuming for any other result.
ResumeNote NoteForResult(int result, bool retrying);

}  // namespace kb::recovery
