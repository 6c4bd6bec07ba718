/*
 * Asks before a disk write: --yes skips the question, and without a terminal on both stdin and
 * stderr the write is refused. Otherwise it goes ahead only on an answer of exactly y, Y, yes or
 * YES.
 */
#include "cli/confirmation.h"

#include "cli/messages.h"
#include "platform/terminal.h"

#include <cstdio>
#include <iostream>

namespace kb::cli {

using namespace kb::platform;

bool ConfirmDiskWrite(const std::string& question, bool yes)
{
    if (yes)
        return true;
    if (!IsTerminal(StandardStream::Input) || !IsTerminal(StandardStream::Error)) {
        PrintError("not on a terminal: nothing written; give --yes to write to the disk");
        return false;
    }
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input, or any other answer such as "Yes" or "n", counts as no.
    if (std::getline(std::cin, answer) && (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES"))
        return true;
    PrintError("not confirmed: nothing written");
    return false;
}

}  // namespace kb::cli
