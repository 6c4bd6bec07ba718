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

// A source or disk that could not be opened, and why (errno): one line on stderr; returns kExitFailed.
int CannotOpen(const std::string& source, int errorNumber);

// Text for an errno value.
std::string SystemErrorText(int errorNumber);

// A line on stdout, flushed at once so that a script reading a pipe sees each result as it comes.
void PrintLine(const std::string& text);

}  // namespace kb::cli
