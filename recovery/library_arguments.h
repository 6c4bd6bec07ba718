#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kb::recovery {

// How the volume is unlocked.
enum class CredentialKind {
    RecoveryPassword,  // the 48-digit recovery password
    UserPassword,      // a password protector's password
    ClearKey,          // no secret: the volume carries an unprotected key
    StartupKeyFile,    // keyPath: a startup-key (.BEK) file
    // Read by the program before the library runs (key_resolution.h), which then gets the key
    // that opens the volume as one of the kinds above:
    RecoveryKeyFile,   // keyPath: a text file with recovery passwords (Windows' saved key, an account page)
    KeyFolder,         // keyPath: a folder searched for both kinds of key file
};

// What a run does with the output.
enum class OutputMode {
    Whole,            // writes the whole image, removing what a killed run left
    Continue,         // takes over what a killed run of the same output left (-c)
    RetryUnreadable,  // reads again the ranges the finished image's list names (-R)
};

// One decryption: what the decryption library reads and writes.
struct DecryptRequest {
    std::string source;      // \\.\PHYSICALDRIVE<n>, a device or an image file (local 8-bit)
    std::string output;      // the image file to write
    std::uint64_t offset = 0;  // byte offset of the volume within the source
    CredentialKind credential = CredentialKind::RecoveryPassword;
    std::string secret;      // the password of that kind; empty for the others
    // Source byte of one of the volume's metadata copies, for a volume a scan found from its
    // metadata (its first sector is no longer a header); 0 = none, the library searches itself.
    std::uint64_t metadataPosition = 0;
    OutputMode mode = OutputMode::Whole;
    std::string keyPath;  // the key file or folder of the kinds that name one (local 8-bit)
};

// The command line the library's main reads:
//   disk -V <source> -o <byte offset> [-m <metadata byte>] [-p<recovery password> | -u<password>
//        | -k<startup-key file>] [-c | -R] <output>
// A key file or folder still to be read gives no key argument.
// The strings live as long as the object; Argv is null-terminated, as main expects.
class LibraryArguments
{
public:
    explicit LibraryArguments(const DecryptRequest& request);
    ~LibraryArguments();
    LibraryArguments(const LibraryArguments&) = delete;
    LibraryArguments& operator=(const LibraryArguments&) = delete;

    int Argc() const { return static_cast<int>(m_pointers.size()) - 1; }
    char** Argv() { return m_pointers.data(); }
    // The arguments as strings, for inspection.
    const std::vector<std::string>& Strings() const { return m_strings; }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

}  // namespace kb::recovery
