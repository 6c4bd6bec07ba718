#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A temporary KESTRIN_DISKS folder of image-file disks, written byte by byte by a test.
// Sets the variable while it lives and removes the folder afterwards.
class DiskFolder
{
public:
    DiskFolder();
    ~DiskFolder();
    DiskFolder(const DiskFolder&) = delete;
    DiskFolder& operator=(const DiskFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string DiskPath(unsigned n) const;

    // Creates PHYSICALDRIVE<n> as a sparse file of the given size.
    void CreateDisk(unsigned n, std::uint64_t sizeBytes);
    void WriteAt(unsigned n, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> ReadAt(unsigned n, std::uint64_t offset, std::size_t count) const;
    // Copies a whole file into disk n at a byte offset (sparse where the source is zero).
    void CopyFileInto(unsigned n, std::uint64_t offset, const std::string& sourcePath);

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// A 512-byte sector with 55 AA at 510.
std::vector<std::uint8_t> SignedSector();
void PutLe16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v);
void PutLe32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v);
void PutLe64(std::vector<std::uint8_t>& b, std::size_t off, std::uint64_t v);
