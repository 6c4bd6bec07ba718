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

// The rows behind it, one for every enumerator; null for a value that has none.
const OutcomeText* TableChangeStepText(TableChangeStep step);
const OutcomeText* MbrRefusalText(mbr::RestoreRefusal refusal);
const OutcomeText* GptRefusalText(gpt::EditRefusal refusal);
const OutcomeText* BackupFileProblemText(gpt::BackupFileProblem problem);

}  // namespace kb::recovery
