/*
 * Runs sgdisk through the shell with stdout and stderr merged, and collects its whole output and
 * its exit status.
 */
#include "sgdisk.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

SgdiskRun Sgdisk(const std::string& arguments, const std::string& image)
{
    SgdiskRun run;
    // The image path is wrapped in single quotes but not escaped; arguments pass unquoted.
    const std::string command = "sgdisk " + arguments + " '" + image + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 4096> chunk{};
    std::size_t n;
    // Reads in 4 KiB chunks until end of file.
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        run.output.append(chunk.data(), n);
    const int status = ::pclose(pipe);
    // -1 when the process did not exit normally; a failed popen also leaves the initial -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool SgdiskFindsNoProblem(const std::string& image, std::string* report)
{
    const SgdiskRun run = Sgdisk("-v", image);
    *report = run.output;
    // Needs both a zero exit status and the phrase in the output.
    return run.exitCode == 0 && run.output.find("No problems found") != std::string::npos;
}
