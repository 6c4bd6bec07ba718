#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// The command-line program run as a child process, as a script runs it: stdin empty and not a
// terminal, stdout a pipe, stderr a pipe or (to see the progress display) a pseudo-terminal.
struct CliResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out, err;
};

class CliProcess
{
public:
    CliProcess(const std::vector<std::string>& arguments, bool stderrOnTerminal = false);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The next line on stdout, without its newline, as soon as it is written; empty when stdout
    // ends or nothing came within timeoutMs (then Finish() returns what did come).
    std::string ReadOutLine(int timeoutMs);
    // Reads both outputs to their end and waits for the exit.
    CliResult Finish();

private:
    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    bool m_finished = false;
    std::string m_outSoFar;  // read by ReadOutLine, not handed out yet
};

// Runs the program to its end.
CliResult RunCli(const std::vector<std::string>& arguments, bool stderrOnTerminal = false);
