#pragma once
#include <string>
#include <vector>

#include "keys/recovery_password_repair.h"
#include "keys/recovery_password_text.h"
#include "recovery/key_resolution.h"
#include "recovery/key_source_listing.h"
#include "recovery/outcome_text.h"

namespace kb::recovery {

// The words of why a typed recovery password cannot be read. Placeholders: %1 and %2 are the
// problem's detail (see RecoveryTextProblem).
// nullptr for a value without a row.
const OutcomeText* RecoveryTextProblemText(keys::RecoveryTextProblem problem);

// "第 3 组数字有误" / "group 3 fails its check", for one or more groups (1-based).
std::string FailingGroupsText(const std::vector<int>& groups, Language language);

// Which group was put right, and to what, so that the user can fix their copy of the key.
std::string CorrectionsText(const std::vector<keys::GroupCorrection>& corrections, Language language);

// What the user is told beside a finished run about its key: the groups corrected, the key file
// used, or that the key given did not open the volume and its clear key did; empty when nothing.
std::vector<std::string> KeyNotices(const KeyResolution& resolution, Language language);

// What a key file or folder holds, before decrypting: one line per key (file name, kind of key
// and key ID), at most maxLines of them and then how many more; a line saying nothing was found
// when the listing is empty.
std::vector<std::string> FoundKeysLines(const KeySourceListing& listing, Language language, std::size_t maxLines);

// Keys tried so far while the key of a run is worked out (a repair, a key file or folder).
std::string KeysTriedText(std::size_t tried, Language language);

// The detail after a failure's words that the key explains: the reason a password cannot be read,
// the groups that fail, the key file or folder that held no key or none that opens the volume, the
// startup-key file refused; empty for other failures. keyPath is the file or folder given.
std::string KeyFailureDetail(int result, const KeyResolution& resolution, const std::string& keyPath,
                             Language language);

}  // namespace kb::recovery
