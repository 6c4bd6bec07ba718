#pragma once
#include <cstdint>
#include <string>

namespace kb::bitlocker {

// The command-line-like vector main() takes:
//   argv[0] (any) -V <source> [-o <byte offset>] [-m <byte offset>] [-p<recovery password>
//   | -p <recovery password> | -u<user password> | -u <user password>] <output>
// The output is always the last argument. With neither -p nor -u only a clear-key protector
// can open the volume. -m gives the source byte offset of one of the volume's metadata copies,
// for a volume whose first sector is no longer a BitLocker header (as a scan found it from its
// metadata); without it such a volume's metadata is searched for from -o on.
struct RunArguments {
    std::string source;
    std::uint64_t offset = 0;
    std::uint64_t metadataPosition = 0;  // 0: none given
    bool hasRecoveryPassword = false;
    std::string recoveryPassword;
    bool hasUserPassword = false;
    std::string userPassword;
    std::string output;
};

// False for unknown or repeated options, a missing value, source or output, an offset that is
// not a plain decimal number within 64 bits, a metadata offset of 0 or below the volume's,
// both -p and -u, or an empty password.
bool ParseRunArguments(int argc, const char* const* argv, RunArguments* arguments);

}  // namespace kb::bitlocker
