#pragma once
#include <string>

namespace kb::platform {

// A new empty folder that only its owner may enter, named <prefix>XXXXXX, in /run when this
// process may write there (memory, never a disk), else in $TMPDIR or /tmp. Empty when none
// could be made.
std::string MakePrivateFolder(const std::string& prefix);

// Removes an empty folder; false when it is not there any more or not empty.
bool RemoveEmptyFolder(const std::string& folder);

enum class FolderState { Missing, NotFolder, NotEmpty, Empty };

// What is at the path, links followed.
FolderState InspectFolder(const std::string& path);

}  // namespace kb::platform
