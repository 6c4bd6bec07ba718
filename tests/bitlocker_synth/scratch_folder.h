#pragma once
#include <set>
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

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The names in a folder, hidden ones included (to find leftover temporary files).
std::set<std::string> NamesIn(const std::string& folder);

}  // namespace kb::synth
