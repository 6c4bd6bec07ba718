#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kb::platform {

enum class SmallFileRead {
    Ok,
    NotFound,     // no such file
    NotRegular,   // a folder, a device, a pipe: not read, so that nothing blocks or runs long
    TooLarge,     // larger than the limit: not read
    Unreadable,   // the system refused to open or read it
};

// Reads a whole regular file of at most limit bytes (a key file, a password file).
SmallFileRead ReadSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* bytes);

// Reads standard input to its end, at most limit bytes; false when it holds more, or a read fails.
bool ReadStandardInput(std::size_t limit, std::vector<std::uint8_t>* bytes);

}  // namespace kb::platform
