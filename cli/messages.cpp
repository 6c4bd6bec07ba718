/*
 * Writes the tool's diagnostics. Every error goes to stderr as one prefixed line through
 * PrintError, and UsageError, Failure and CannotOpen return the exit status as well, so a command
 * can end with "return Failure(...)".
 */
#include "cli/messages.h"

#include "cli/exit_codes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kb::cli {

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

int CannotOpen(const std::string& source, int errorNumber)
{
    return Failure("cannot open " + source + ": " + SystemErrorText(errorNumber));
}

std::string SystemErrorText(int errorNumber)
{
    // errno 0 carries no message of its own, so a fixed phrase is printed instead.
    return errorNumber != 0 ? std::strerror(errorNumber) : "no reason given by the system";
}

void PrintLine(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace kb::cli
