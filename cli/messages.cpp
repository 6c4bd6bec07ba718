#include "cli/messages.h"

#include "cli/exit_codes.h"
#include "platform/last_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kb::cli {

using namespace kb::platform;

void PrintError(const std::string& text) { std::fprintf(stderr, "kestrin-bitlocker-cli: %s\n", text.c_str()); }

int UsageError(const std::string& text)
{
    PrintError(text);
    return kExitUsage;
}

int Failure(const std::string& text)
{
    PrintError(text);
    return kExitFailed;
}

std::string SystemErrorText(std::uint32_t code)
{
    // The platform keeps Windows codes; each names one errno class, whose text the system has.
    struct Known {
        std::uint32_t code;
        int err;
    };
    static const Known kKnown[] = {
        {kErrorFileNotFound, ENOENT}, {kErrorAccessDenied, EACCES}, {kErrorWriteProtect, EROFS},
        {kErrorSharingViolation, EBUSY}, {kErrorInvalidParameter, EINVAL}, {kErrorDiskFull, ENOSPC},
        {kErrorIoDevice, EIO},
    };
    for (const Known& known : kKnown)
        if (known.code == code)
            return std::strerror(known.err);
    return "system error " + std::to_string(code);
}

void PrintLine(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace kb::cli
