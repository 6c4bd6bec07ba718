#pragma once
#include <string>
#include <vector>

namespace kb::platform {

struct ProgramRun {
    bool found = false;    // the program is installed
    int exitStatus = -1;   // -1 when it could not be started or did not exit normally
    std::string output;    // what it wrote on stdout and stderr
};

// The path of a program of the system: looked for only in /usr/sbin, /usr/bin, /sbin and /bin,
// never through the caller's PATH. Empty when it is not installed.
std::string SystemProgramPath(const std::string& name);

// Runs such a program with the arguments, each passed as it stands (no shell), stdin empty, in
// a plain environment, and waits for it to exit. A helper it leaves running in the background
// (a FUSE driver) keeps running.
ProgramRun RunSystemProgram(const std::string& name, const std::vector<std::string>& arguments);

}  // namespace kb::platform
