#include "disk_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

int OpenOrThrow(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    return fd;
}

bool IsZero(const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

}  // namespace

DiskFolder::DiskFolder()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrin-disks-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    if (const char* prev = std::getenv("KESTRIN_DISKS")) {
        m_hadPrevious = true;
        m_previous = prev;
    }
    ::setenv("KESTRIN_DISKS", m_path.c_str(), 1);
}

DiskFolder::~DiskFolder()
{
    if (m_hadPrevious)
        ::setenv("KESTRIN_DISKS", m_previous.c_str(), 1);
    else
        ::unsetenv("KESTRIN_DISKS");
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string DiskFolder::DiskPath(unsigned n) const { return m_path + "/PHYSICALDRIVE" + std::to_string(n); }

void DiskFolder::CreateDisk(unsigned n, std::uint64_t sizeBytes)
{
    const int fd = OpenOrThrow(DiskPath(n), O_RDWR | O_CREAT | O_TRUNC);
    const int rc = ::ftruncate(fd, static_cast<off_t>(sizeBytes));
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("ftruncate failed");
}

void DiskFolder::WriteAt(unsigned n, std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    const int fd = OpenOrThrow(DiskPath(n), O_RDWR);
    const ssize_t w = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    ::close(fd);
    if (w != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("short write");
}

std::vector<std::uint8_t> DiskFolder::ReadAt(unsigned n, std::uint64_t offset, std::size_t count) const
{
    std::vector<std::uint8_t> out(count);
    const int fd = OpenOrThrow(DiskPath(n), O_RDONLY);
    const ssize_t r = ::pread(fd, out.data(), count, static_cast<off_t>(offset));
    ::close(fd);
    out.resize(r < 0 ? 0 : static_cast<std::size_t>(r));
    return out;
}

void DiskFolder::CopyFileInto(unsigned n, std::uint64_t offset, const std::string& sourcePath)
{
    const int in = OpenOrThrow(sourcePath, O_RDONLY);
    const int out = OpenOrThrow(DiskPath(n), O_RDWR);
    std::vector<char> buffer(1 << 20);
    std::uint64_t pos = 0;
    for (;;) {
        const ssize_t r = ::read(in, buffer.data(), buffer.size());
        if (r <= 0)
            break;
        if (!IsZero(buffer.data(), static_cast<std::size_t>(r)))
            ::pwrite(out, buffer.data(), static_cast<std::size_t>(r), static_cast<off_t>(offset + pos));
        pos += static_cast<std::uint64_t>(r);
    }
    ::close(in);
    ::close(out);
}

std::vector<std::uint8_t> SignedSector()
{
    std::vector<std::uint8_t> s(512, 0);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

void PutLe16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v)
{
    for (int i = 0; i < 2; ++i)
        b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe64(std::vector<std::uint8_t>& b, std::size_t off, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
