#pragma once
#include <string>

namespace kb::platform {

enum class StandardStream { Input, Output, Error };

// Whether the stream is connected to a terminal (and not to a file or a pipe).
bool IsTerminal(StandardStream stream);

// Reads one line from standard input with the terminal's echo turned off, so a typed password is
// not shown; the newline is not kept. False at the end of input or when the input cannot be read.
bool ReadLineWithoutEcho(std::string* line);

}  // namespace kb::platform
