/*
 * Answers whether a standard stream is a terminal, and reads one line with echo off. The saved
 * terminal settings are put back after the read, whether or not it succeeded.
 */
#include "terminal.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace kb::platform {

bool IsTerminal(StandardStream stream)
{
    const int fd = stream == StandardStream::Input ? STDIN_FILENO
                   : stream == StandardStream::Output ? STDOUT_FILENO
                                                        : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

bool ReadLineWithoutEcho(std::string* line)
{
    termios previous{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &previous) == 0;
    if (terminal) {
        termios quiet = previous;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // ECHONL still echoes the newline, so the cursor moves on after the hidden entry.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, *line));
    // Restoring only when tcgetattr succeeded leaves a file or pipe on stdin untouched.
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &previous);
    return read;
}

}  // namespace kb::platform
