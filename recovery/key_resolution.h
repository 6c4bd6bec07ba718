#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "bitlocker/disk_library.h"
#include "keys/recovery_password_repair.h"
#include "keys/recovery_password_text.h"
#include "recovery/library_arguments.h"

namespace kb::recovery {

// The kinds of protector that open a volume, as the command line names them.
enum class OpenedBy { None, RecoveryPassword, Password, StartupKey, ClearKey };

// "recovery-password", "password", "startup-key", "clear-key"; nullptr for None.
const char* OpenedByName(OpenedBy kind);

// What the program found out about the key before the library runs.
struct KeyResolution {
    // 0: run `request`; otherwise the outcome, a result code of bitlocker/disk_library.h, and no
    // run: a key file or folder without a key (27) or without one that opens the volume (28), the
    // volume's own failure to be read for those, or kOutcomeStopped. A key the user gave that
    // nothing better replaces goes to the library as given, which says what is wrong with it
    // (malformed 4, groups failing 26, wrong 5, a startup-key file refused 24 or 25).
    int result = 0;
    DecryptRequest request;  // the request to run, with one key the library takes
    OpenedBy openedBy = OpenedBy::None;  // what opens the volume when the run succeeds
    // Why the password as typed could not be read (result 4), with the detail the words need.
    keys::RecoveryTextProblem passwordProblem = keys::RecoveryTextProblem::None;
    std::vector<std::string> problemDetail;
    std::vector<int> failingGroups;                 // 1-based, as typed
    std::size_t repairCandidates = 0;               // the corrections of one typo per group tried
    std::vector<keys::GroupCorrection> corrections;  // the groups put right, when one repair opened it
    std::string keyFile;       // the file whose key opens the volume (key file or folder search)
    std::size_t keysFound = 0;  // keys read from the key file or folder
    // A key was given but does not open the volume, while its clear key does: the run uses that.
    bool clearKeyInstead = false;
};

// Works out which key opens the volume of a request: repairs a recovery password whose groups
// fail their check (one typo per group, at most two groups), reads a recovery-key text file or a
// startup-key file, searches a key folder, trying each key found (those whose key ID names a
// protector of the volume first) and notices when only the volume's clear key opens it. Keys are
// tried with the volume's own key stretch, several at a time; *tried counts them (may be null),
// and progress.stopRequested ends the trying with kOutcomeStopped.
KeyResolution ResolveKey(const DecryptRequest& request, bitlocker::RunProgress& progress,
                         std::atomic<std::size_t>* tried);

}  // namespace kb::recovery
