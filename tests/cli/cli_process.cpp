/*
 * Runs the program named by KB_CLI_PROGRAM as a forked child with stdin on /dev/null, stdout on a
 * pipe and stderr on a pipe or a pseudo-terminal. ReadOutLine takes stdout a line at a time,
 * keeping any partial data in m_outSoFar. Finish then hands that data on, drains both outputs to
 * their end and reaps the child. The destructor calls Finish if no one has, so the child is always
 * waited for.
 */
#include "cli_process.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

CliProcess::CliProcess(const std::vector<std::string>& arguments, bool stderrOnTerminal)
{
    int out[2], err[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    if (stderrOnTerminal) {
        if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    } else if (::pipe(err) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<char*> argv;
    // The copies must outlive execv, since argv points into their buffers.
    std::vector<std::string> strings = arguments;
    strings.insert(strings.begin(), KB_CLI_PROGRAM);
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid == 0) {
        // Only the child runs this block; _exit(127) keeps a failed execv from going on into the
        // parent's test code.
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The write ends are closed in the parent just above, so reads here end once the child has
    // closed its own.
    m_out = out[0];
    m_err = err[0];
}

CliProcess::~CliProcess()
{
    if (!m_finished)
        Finish();
}

std::string CliProcess::ReadOutLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::size_t end = m_outSoFar.find('\n');
        if (end != std::string::npos) {
            std::string line = m_outSoFar.substr(0, end);
            m_outSoFar.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{m_out, POLLIN, 0};
        // A timeout or end of output returns empty and leaves partial data buffered for Finish.
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        m_outSoFar.append(buffer, static_cast<std::size_t>(n));
    }
}

CliResult CliProcess::Finish()
{
    m_finished = true;
    CliResult result;
    // Stdout already read but not yet returned as a line comes first.
    result.out = std::move(m_outSoFar);
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        // poll is retried after EINTR; any other error stops the reading.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // End of a pipe, or EIO on a terminal whose other side has closed.
            ::close(fds[i].fd);
            // poll skips negative descriptors, so the closed side is no longer watched.
            fds[i].fd = -1;
            --open;
        }
    }
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // A child killed by a signal yields -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CliResult RunCli(const std::vector<std::string>& arguments, bool stderrOnTerminal)
{
    CliProcess process(arguments, stderrOnTerminal);
    return process.Finish();
}
