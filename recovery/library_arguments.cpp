/*
 * Builds the argument vector the decryption library's main reads from a DecryptRequest. The object
 * owns the strings and keeps a null-terminated array of pointers into them for its whole lifetime.
 */
#include "recovery/library_arguments.h"

#include "bitlocker/disk_library.h"


namespace kb::recovery {

namespace argument = bitlocker::argument;

LibraryArguments::LibraryArguments(const DecryptRequest& request)
{
    m_strings = {"disk", argument::kSource, request.source, argument::kOffset, std::to_string(request.offset)};
    if (request.metadataPosition != 0) {
        m_strings.push_back(argument::kMetadata);
        m_strings.push_back(std::to_string(request.metadataPosition));
    }
    // A password or key argument is one string joined to its flag, as in "-p<recovery password>";
    // ClearKey, RecoveryKeyFile and KeyFolder add none.
    if (request.credential == CredentialKind::RecoveryPassword)
        m_strings.push_back(argument::kRecoveryPassword + request.secret);
    else if (request.credential == CredentialKind::UserPassword)
        m_strings.push_back(argument::kUserPassword + request.secret);
    else if (request.credential == CredentialKind::StartupKeyFile)
        m_strings.push_back(argument::kStartupKey + request.keyPath);
    if (request.mode == OutputMode::Continue)
        m_strings.push_back(argument::kContinue);
    else if (request.mode == OutputMode::RetryUnreadable)
        m_strings.push_back(argument::kRetryUnreadable);
    m_strings.push_back(request.output);
    // Pointers are taken only after the last push_back, because growing m_strings may move the
    // strings and their buffers. A recovery-password run in Whole mode with no metadata position
    // gives 7 strings and Argc 7.
    for (std::string& s : m_strings)
        m_pointers.push_back(s.data());
    m_pointers.push_back(nullptr);
}

LibraryArguments::~LibraryArguments()
{
    // The password argument is secret: wipe every string before its memory is returned.
    // Volatile stores, so that the compiler cannot drop them as dead.
    for (std::string& s : m_strings) {
        volatile char* p = s.data();
        for (std::size_t i = 0; i < s.size(); ++i)
            p[i] = '\0';
    }
}

}  // namespace kb::recovery
