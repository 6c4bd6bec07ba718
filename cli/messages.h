#pragma once
#include <cstdint>
#include <string>

namespace kb::cli {

// One line on stderr, "kestrin-bitlocker-cli: <text>".
void PrintError(const std::string& text);

// A usage error: one line on stderr; returns kExitUsage.
int UsageError(const std::string& text);
// A failure of the work: one line on stderr; returns kExitFailed.
int Failure(const std::string& text);

// Text for a platform error code (a Windows error code, as the platform layer records it).
std::string SystemErrorText(int errorNumber);

// A line on stdout, flushed at once so that a script reading a pipe sees each result as it comes.
void PrintLine(const std::string& text);

}  // namespace kb::cli
