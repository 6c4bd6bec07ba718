/*
 * Makes a uniquely named temporary folder and removes it with its contents when the ScratchFolder
 * is destroyed; NamesIn lists what a folder holds.
 */
#include "scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kb::synth {

ScratchFolder::ScratchFolder(const std::string& parent)
{
    const std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string pattern = (base / "kestrin-scratch-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    // The set comes back sorted and without duplicates.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace kb::synth
