/*
 * Opens the image, makes a fresh temporary mount point and has the FUSE file server serve one file
 * of the image's size. The server's read and open-refusal callbacks call back into this object.
 * Fail records failing ranges under the mutex. Read answers -EIO to any request overlapping one of
 * them and logs that request in m_failed, which FailuresIn counts; all other reads go to pread on
 * the image. A setup step that fails stops early with m_whyNot set and m_path left empty.
 */
#include "faulty_fuse_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// TMPDIR when it is set and non-empty, otherwise /tmp; an empty TMPDIR also gives /tmp.
std::string TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

FaultyFuseFile::FaultyFuseFile(const std::string& image, const std::string& name)
{
    m_image = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_image < 0 || ::fstat(m_image, &st) != 0) {
        m_whyNot = "cannot open " + image;
        return;
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
    std::string folder = TempFolder() + "/kestrin-fuse-XXXXXX";
    // mkdtemp replaces the six X's in place, so afterwards folder holds the name of the directory
    // it created.
    if (::mkdtemp(folder.data()) == nullptr) {
        m_whyNot = "no mount point could be made in " + TempFolder();
        return;
    }
    m_mountPoint = folder;
    kb::platform::FuseFileServer::File file;
    file.name = name;
    file.size = m_size;
    // Both callbacks capture this; copying is deleted, so the pointer stays the object's own while
    // the server runs.
    file.read = [this](std::uint64_t offset, void* buffer, std::size_t size) { return Read(offset, buffer, size); };
    file.openRefusal = [this] { return m_refuseOpening ? EACCES : 0; };
    if (!m_server.Serve(m_mountPoint, file)) {
        m_whyNot = m_server.WhyNot() + " (root and /dev/fuse are needed)";
        return;
    }
    m_path = m_mountPoint + "/" + name;
}

FaultyFuseFile::~FaultyFuseFile()
{
    // The server is stopped first because its read callback still uses m_image, which is closed
    // below.
    m_server.Stop();
    if (!m_mountPoint.empty())
        ::rmdir(m_mountPoint.c_str());
    if (m_image >= 0)
        ::close(m_image);
}

void FaultyFuseFile::Fail(std::uint64_t offset, std::uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept half-open as [offset, offset + length); for example, Fail(4096, 512) stores (4096,
    // 4608).
    m_failures.emplace_back(offset, offset + length);
}

long long FaultyFuseFile::Read(std::uint64_t offset, void* buffer, std::size_t size)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [from, to] : m_failures) {
            // Half-open overlap test: a 512-byte request at 4608 misses (4096, 4608), since 4608 <
            // 4608 is false.
            if (from < offset + size && offset < to) {
                m_failed.emplace_back(offset, offset + size);
                return -EIO;
            }
        }
    }
    // The lock is released before pread, so a slow read does not hold up Fail or FailuresIn.
    const ssize_t n = ::pread(m_image, buffer, size, static_cast<off_t>(offset));
    // Errors go back as negative errno; a read past the image's end returns pread's shorter count.
    return n < 0 ? -errno : n;
}

unsigned FaultyFuseFile::FailuresIn(std::uint64_t offset, std::uint64_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned count = 0;
    // Each recorded request is counted once, by the same half-open overlap test Read uses.
    for (const auto& [from, to] : m_failed)
        count += from < offset + length && offset < to ? 1 : 0;
    return count;
}
