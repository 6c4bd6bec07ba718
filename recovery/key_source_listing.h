#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "keys/recovery_key_text.h"
#include "recovery/library_arguments.h"

namespace kb::recovery {

// A key file with the keys it holds, as the form shows it before decrypting and as the keys to
// try are taken from it.
struct FoundKeyFile {
    std::string path;
    bool startupKey = false;     // a .BEK file; else a recovery-key text file
    std::string startupKeyId;    // the .BEK's key ID (GUID text, upper case)
    std::vector<keys::FoundRecoveryKey> recoveryKeys;  // the text file's passwords whose groups all pass
};

struct KeySourceListing {
    std::vector<FoundKeyFile> files;  // only files that hold a key
    std::size_t keyCount = 0;
};

// The keys of a key source: a startup-key file, a recovery-key text file, or a folder searched
// for both (keys/key_folder_search.h). Any other kind lists nothing.
KeySourceListing ListKeySource(CredentialKind kind, const std::string& path);

}  // namespace kb::recovery
