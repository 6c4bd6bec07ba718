#pragma once
#include <string>

namespace kb::synth {

// A fresh folder (mkdtemp, so test runs of several build folders at once never share one) under
// parent, by default the temp directory; removed with its contents afterwards.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& parent = {});
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const char* file) const { return m_path + "/" + file; }

private:
    std::string m_path;
};

}  // namespace kb::synth
