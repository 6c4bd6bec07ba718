#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kb::synth {

// Empty when the two files are equal byte for byte. Otherwise says where they first differ
// (named by describe, e.g. VolumeLayout::Describe), with a hex dump of both around that place,
// and whether the sizes differ.
std::string FirstDifference(const std::string& actualPath, const std::string& expectedPath,
                            const std::function<std::string(std::uint64_t)>& describe = {});

}  // namespace kb::synth
