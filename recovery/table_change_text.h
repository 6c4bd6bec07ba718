#pragma once
#include "recovery/outcome_text.h"
#include "recovery/partition_table_change.h"

#include <string>

namespace kb::recovery {

// What each face puts into the words of a failed table change.
struct TableChangeNames {
    std::string disk;         // %1
    std::string file;         // %2: the backup file written or the file restored from
    std::string systemError;  // %3: the window shows the error's number, the command line its text
};

// The words of a table change that stopped at outcome.failedStep, a refusal with its reason, in
// the language asked for. Empty for a step that face passes over in silence (the window says
// nothing when the user cancels a file dialog or a chosen file cannot be opened) and for success.
std::string TableChangeText(const TableChangeOutcome& outcome, Language language, const TableChangeNames& names);

// What restoring a volume will write, as the confirmation names it before anything is saved or
// written: the entry (or GPT slot), the first sector, the sector count and, on an MBR disk, the
// type byte actually written. names.disk and names.file (the backup) appear in the English text.
std::string RestorePlanText(const VolumeRestorePlan& plan, std::uint64_t startSector, Language language,
                            const TableChangeNames& names);

// The warnings that go with it (no entry free and entry 4 replaced, an overlap); empty when none.
std::string RestoreWarningsText(const VolumeRestorePlan& plan, Language language);

// After a table write that succeeded on a disk device: what the user must do when the system did
// not read the new table (a partition in use, a device that refuses); empty when it did or when
// the disk is an image file. names.systemError is the refusal's text.
std::string RereadText(const TableChangeOutcome& outcome, Language language, const TableChangeNames& names);

// The rows behind it, one for every enumerator; null for a value that has none.
const OutcomeText* TableChangeStepText(TableChangeStep step);
const OutcomeText* MbrRefusalText(mbr::RestoreRefusal refusal);
const OutcomeText* GptRefusalText(gpt::EditRefusal refusal);
const OutcomeText* BackupFileProblemText(gpt::BackupFileProblem problem);
const OutcomeText* RereadOutcomeText(platform::PartitionReread reread);

}  // namespace kb::recovery
