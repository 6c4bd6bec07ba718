#pragma once
#include <cstdint>
#include <string>

namespace kb::cli {

// The one error line of a run that did not end clean: the source and offset, the outcome's words,
// and for a failure of the output the output's name and the system's error, or for want of room
// the place, the bytes needed (neededBytes, the volume's size) and the bytes free; keyDetail
// (when not empty) is what the key explains about the failure.
std::string DecryptFailureLine(int result, const std::string& source, std::uint64_t offset, const std::string& output,
                               std::uint64_t neededBytes, const std::string& keyDetail = {});

}  // namespace kb::cli
