/*
 * Lists the keys a key file or folder holds before any decryption. Each file is read under a size
 * cap and parsed, and it is added only when it yields a key; keyCount keeps the running total of
 * keys across all added files. A file that does not read, or holds no valid key, leaves the
 * listing as it was.
 */
#include "recovery/key_source_listing.h"

#include "fveformat/startup_key_file.h"
#include "keys/key_folder_search.h"
#include "keys/recovery_password_text.h"
#include "partition/gpt_guid.h"
#include "platform/small_file.h"

#include <openssl/crypto.h>

namespace kb::recovery {

namespace {

// Far above a saved key or an account page.
constexpr std::size_t kKeyTextFileLimit = 1u << 20;

void AddStartupKeyFile(const std::string& path, KeySourceListing* listing)
{
    std::vector<std::uint8_t> bytes;
    // Any result other than Ok adds nothing.
    if (platform::ReadSmallFile(path, bitlocker::kStartupKeyFileLimit, &bytes) != platform::SmallFileRead::Ok)
        return;
    if (const auto file = bitlocker::ParseStartupKeyFile(bytes.data(), bytes.size())) {
        FoundKeyFile found;
        found.path = path;
        found.startupKey = true;
        found.startupKeyId = gpt::GuidText(file->keyId);
        listing->files.push_back(std::move(found));
        ++listing->keyCount;
    }
    // The buffer holds key material whether or not it parsed, so it is wiped before the vector
    // frees it.
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
}

void AddTextFile(const std::string& path, KeySourceListing* listing)
{
    std::vector<std::uint8_t> bytes;
    if (platform::ReadSmallFile(path, kKeyTextFileLimit, &bytes) != platform::SmallFileRead::Ok)
        return;
    FoundKeyFile found;
    found.path = path;
    // The name is what follows the last '/'; with no '/', npos + 1 wraps to 0 and the whole path
    // is the name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (keys::FoundRecoveryKey& key : keys::FindRecoveryKeys(keys::DecodeKeyFileText(bytes), name))
        if (keys::ReadRecoveryPassword(key.password).IsValid())
            found.recoveryKeys.push_back(std::move(key));
    // Only passwords that read as valid are kept, and a file with none of them is not listed.
    if (found.recoveryKeys.empty())
        return;
    listing->keyCount += found.recoveryKeys.size();
    listing->files.push_back(std::move(found));
}

}  // namespace

KeySourceListing ListKeySource(CredentialKind kind, const std::string& path)
{
    KeySourceListing listing;
    switch (kind) {
    case CredentialKind::StartupKeyFile:
        AddStartupKeyFile(path, &listing);
        break;
    case CredentialKind::RecoveryKeyFile:
        AddTextFile(path, &listing);
        break;
    case CredentialKind::KeyFolder: {
        const keys::FolderSearchResult search = keys::SearchKeyFolder(path);
        // Startup-key files are added before text files, so a folder's .BEK entries come first in
        // the listing.
        for (const std::string& file : search.startupKeyFiles)
            AddStartupKeyFile(file, &listing);
        for (const std::string& file : search.textFiles)
            AddTextFile(file, &listing);
        break;
    }
    case CredentialKind::RecoveryPassword: case CredentialKind::UserPassword: case CredentialKind::ClearKey:
        break;
    }
    return listing;
}

}  // namespace kb::recovery
