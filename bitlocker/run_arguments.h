#pragma once
#include <cstdint>
#include <string>

namespace kb::bitlocker {

// The command-line-like vector main() takes:
//   argv[0] (any) -V <source> [-o <byte offset>] [-m <byte offset>] [-p<recovery password>
//   | -p <recovery password> | -u<user password> | -u <user password> | -k<startup-key file>
//   | -k <startup-key file>] [-c | -R] <output>
// The output is always the last argument. With none of -p, -u and -k only a clear-key protector
// can open the volume. A recovery password may be written in any form keys/ reads (dashes,
// blanks, dots or nothing between the groups, full-width digits); -k names a .BEK file. -m gives the source byte offset of one of the volume's metadata copies,
// for a volume whose first sector is no longer a BitLocker header (as a scan found it from its
// metadata); without it such a volume's metadata is searched for from -o on.
// -c continues the image a killed run of the same output left, when it is of the same source,
// volume and key and passes its checks (else the run fails with 30 or 31, writing nothing);
// without -c such a leftover is removed and the image written whole. -R reads again only the
// ranges the list of unreadable ranges of the finished image names, and patches them in place.
struct RunArguments {
    std::string source;
    std::uint64_t offset = 0;
    std::uint64_t metadataPosition = 0;  // 0: none given
    bool hasRecoveryPassword = false;
    std::string recoveryPassword;
    bool hasUserPassword = false;
    std::string userPassword;
    bool hasStartupKey = false;
    std::string startupKeyPath;
    std::string output;
    bool continueLeftover = false;  // -c
    bool retryUnreadable = false;   // -R
};

// False for unknown or repeated options, a missing value, source or output, an offset that is
// not a plain decimal number within 64 bits, a metadata offset of 0 or below the volume's,
// more than one of -p, -u and -k, both -c and -R, an empty password or an empty startup-key
// file name.
bool ParseRunArguments(int argc, const char* const* argv, RunArguments* arguments);

}  // namespace kb::bitlocker
