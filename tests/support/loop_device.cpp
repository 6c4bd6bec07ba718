/*
 * Sets up a loop device by running losetup through the shell and reading the device path it
 * prints. The destructor detaches it again. Any failure leaves m_path empty, so the destructor
 * then does nothing.
 */
#include "loop_device.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Single-quotes text for the shell; an embedded quote becomes '\'', so a'b turns into 'a'\''b'.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

LoopDevice::LoopDevice(const std::string& file, std::uint64_t offset, std::uint64_t sizeLimit, std::uint32_t sectorSize,
                       bool scanPartitions)
{
    std::string command = "losetup --find --show --offset " + std::to_string(offset);
    if (scanPartitions)
        command += " --partscan";
    if (sizeLimit != 0)
        command += " --sizelimit " + std::to_string(sizeLimit);
    if (sectorSize != 0)
        command += " --sector-size " + std::to_string(sectorSize);
    // stderr is discarded, so a failure shows only as an empty path.
    command += " " + Quoted(file) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // A non-zero status from pclose, or no line of output, means no device.
    if (::pclose(pipe) != 0 || !read)
        return;
    m_path = line;
    // Strips the trailing newline that --show prints after the path.
    m_path.erase(m_path.find_last_not_of('\n') + 1);
}

LoopDevice::~LoopDevice()
{
    if (!m_path.empty())
        std::system(("losetup --detach " + Quoted(m_path)).c_str());
}
