#pragma once
#include <string>

namespace kb::platform {

// The program's own files, found relative to the program's folder (never through the current folder
// or the loader's search path, which the environment could point elsewhere): beside the program in a
// build folder, or in the install layout (a private library folder, a data folder).

// The decryption library: beside the program, else in the installed private folder. When neither
// exists, the installed place, for the caller's message.
std::string DecryptLibraryPath(const std::string& programFolder);

// The help file named `name`: in the current folder, beside the program, or in the installed data
// folder, the first that exists. When none exists, the installed place, for the caller's message.
std::string HelpFilePath(const std::string& programFolder, const std::string& currentFolder,
                         const std::string& name);

}  // namespace kb::platform
