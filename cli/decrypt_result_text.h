#pragma once
#include <cstdint>
#include <string>

namespace kb::cli {

// What a decryption outcome means, in a few words: the library's result code, or the worker's
// own -1 (library not loaded) and -2 (stopped).
std::string DecryptResultText(int result);

// The one error line of a failed run: the source and offset, what failed, and for a failure of
// the output the output's name and the system's error, or for want of room the place, the bytes
// needed (neededBytes, the volume's size) and the bytes free.
std::string DecryptFailureLine(int result, const std::string& source, std::uint64_t offset, const std::string& output,
                               std::uint64_t neededBytes);

}  // namespace kb::cli
