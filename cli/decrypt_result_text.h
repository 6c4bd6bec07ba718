#pragma once
#include <string>

namespace kb::cli {

// What a decryption outcome means, in a few words: the library's result code, or the worker's
// own -1 (library not loaded) and -2 (stopped).
std::string DecryptResultText(int result);

}  // namespace kb::cli
