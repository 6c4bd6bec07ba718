#pragma once
#include <cstdint>
#include <string>

namespace kb::bitlocker {

// The command-line-like vector main() takes:
//   argv[0] (any) -V <source> [-o <byte offset>] [-p<recovery password> | -p <recovery password>
//   | -u<user password> | -u <user password>] <output>
// The output is always the last argument. With neither -p nor -u only a clear-key protector
// can open the volume.
struct RunArguments {
    std::string source;
    std::uint64_t offset = 0;
    bool hasRecoveryPassword = false;
    std::string recoveryPassword;
    bool hasUserPassword = false;
    std::string userPassword;
    std::string output;
};

// False for unknown or repeated options, a missing value, source or output, an offset that is
// not a plain decimal number within 64 bits, both -p and -u, or an empty password.
bool ParseRunArguments(int argc, const char* const* argv, RunArguments* arguments);

}  // namespace kb::bitlocker
