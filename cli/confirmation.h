#pragma once
#include <string>

namespace kb::cli {

// Whether a disk write may go ahead: with --yes it may; otherwise the user is asked on the
// terminal (question on stderr, "yes" or "y" on stdin), and without a terminal it may not, so a
// script never writes to a disk by accident. A refusal is reported in one line.
bool ConfirmDiskWrite(const std::string& question, bool yes);

}  // namespace kb::cli
