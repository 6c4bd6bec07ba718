#include "recovery/library_arguments.h"


namespace kb::recovery {

LibraryArguments::LibraryArguments(const DecryptRequest& request)
{
    m_strings = {"disk", "-V", request.source, "-o", std::to_string(request.offset)};
    if (request.metadataPosition != 0) {
        m_strings.push_back("-m");
        m_strings.push_back(std::to_string(request.metadataPosition));
    }
    if (request.credential == CredentialKind::RecoveryPassword)
        m_strings.push_back("-p" + request.secret);
    else if (request.credential == CredentialKind::UserPassword)
        m_strings.push_back("-u" + request.secret);
    else if (request.credential == CredentialKind::StartupKeyFile)
        m_strings.push_back("-k" + request.keyPath);
    if (request.mode == OutputMode::Continue)
        m_strings.push_back("-c");
    else if (request.mode == OutputMode::RetryUnreadable)
        m_strings.push_back("-R");
    m_strings.push_back(request.output);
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
