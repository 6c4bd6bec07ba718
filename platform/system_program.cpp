/*
 * Finds a program by bare name in a fixed list of system folders and runs it with a minimal
 * environment, collecting its exit status and combined output. RunSystemProgram locates the
 * program, spawns it with standard input from /dev/null and standard output and error sent to an
 * anonymous memory file, waits for it to end, then reads that file back from its start.
 */
#include "platform/system_program.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kb::platform {

std::string SystemProgramPath(const std::string& name)
{
    // An empty name or one with a slash is refused, so only the four fixed folders are ever
    // searched.
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

ProgramRun RunSystemProgram(const std::string& name, const std::vector<std::string>& arguments)
{
    ProgramRun run;
    const std::string path = SystemProgramPath(name);
    // found tells only whether a program was located; when the memory file or the spawn fails,
    // exitStatus and output keep the values ProgramRun starts with.
    run.found = !path.empty();
    if (!run.found)
        return run;
    // The output goes to a memory file rather than a pipe: a helper that stays in the background
    // keeps it open, and nothing waits for it to close.
    const int output = ::memfd_create("kestrin-program-output", MFD_CLOEXEC);
    if (output < 0)
        return run;
    std::vector<std::string> strings{path};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // The child's environment holds only these two entries: a fixed PATH, and LC_ALL=C, so its
    // messages and number formats do not depend on the user's locale.
    char pathVariable[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char language[] = "LC_ALL=C";
    char* environment[] = {pathVariable, language, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard output and error share one open file and so one offset, so their text interleaves
    // in the order it was written.
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    // The program gets the signals this process blocks for its interrupt watch, with their
    // default actions.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, handled;
    sigemptyset(&none);
    sigemptyset(&handled);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&handled, signal);
    // An empty mask unblocks every signal in the child, which would otherwise inherit the caller's
    // mask.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &handled);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal reports -1.
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        char buffer[4096];
        ssize_t n = 0;
        // Reading with pread from offset 0 ignores the shared offset, which the child left at the
        // end of the file; the size check runs before each 4096-byte read, so the text can reach
        // at most 65535 + 4096 bytes.
        for (off_t at = 0; (n = ::pread(output, buffer, sizeof buffer, at)) > 0 && run.output.size() < 65536; at += n)
            run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(output);
    return run;
}

}  // namespace kb::platform
