#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "test_volumes.h"

// A temporary folder for the decompressed real volumes and the images a test writes.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // The names in the folder, hidden ones included (to find leftover temporary files).
    std::vector<std::string> Names() const;

private:
    std::string m_path;
};

// Hex SHA-256 of a whole file; empty when it cannot be read.
std::string FileSha256(const std::string& path);

bool FileExists(const std::string& path);
std::uint64_t FileSize(const std::string& path);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uint64_t offset, std::size_t count);
void WriteFileBytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
void TruncateFile(const std::string& path, std::uint64_t size);
