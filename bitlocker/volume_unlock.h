#pragma once
#include <cstdint>

#include "bitlocker_volume.h"
#include "key_protectors.h"
#include "run_arguments.h"
#include "disk_library.h"

namespace kb::bitlocker {

// The credentials the arguments carry: kResultDone, or kResultMalformedPassword for a password
// that cannot be read, kResultRecoveryGroupsFail for a recovery password with groups that fail
// their check, kResultStartupKeyUnreadable for a startup-key file that cannot be read or is none.
// Wipes the passwords held in the arguments either way.
ResultCode TakeCredentials(RunArguments* arguments, Credentials* credentials);

// The credentials of a startup-key (.BEK) file; kResultStartupKeyUnreadable when it cannot be
// read or is no such file.
ResultCode ReadStartupKeyCredentials(const std::string& path, Credentials* credentials);

// What every run does first: parses the library's argument vector and takes its credentials.
// kResultBadArguments, a failure of TakeCredentials, or kResultDone.
ResultCode ReadRunArguments(int argc, const char* const* argv, RunArguments* arguments, Credentials* credentials);

// Threads that decrypt: the machine's cores, at most eight.
unsigned DecryptionThreads();

// Opens the source the arguments name read-only and unlocks its volume, as every reader of a
// decrypted image does: a whole decryption and a random-access read alike. expectedVolumeSize
// as for BitLockerVolume::Unlock; a stop request between the steps gives kResultStopped.
ResultCode OpenUnlocked(const RunArguments& arguments, const Credentials& credentials, std::uint64_t expectedVolumeSize,
                        RunProgress& progress, BitLockerVolume* volume);

}  // namespace kb::bitlocker
