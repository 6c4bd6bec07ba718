#pragma once
#include <string>

namespace kb::platform {

// The folder part and the name part of a path ("." and the whole path when there is no slash).
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

}  // namespace kb::platform
