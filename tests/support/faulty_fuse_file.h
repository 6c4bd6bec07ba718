#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fuse_file_server.h"

// One image file served read-only through a FUSE file system that this object mounts for as long
// as it lives, whose reads fail with EIO wherever they touch a chosen byte range: read errors that
// the kernel itself returns from read(2), as a failing disk's are. The file is opened for direct
// I/O (no page cache, no read-ahead), so each read reaches the server as asked and the failing
// ranges are exact. Served from a thread of the test process (the program's own FUSE file
// server); needs /dev/fuse and root.
class FaultyFuseFile
{
public:
    explicit FaultyFuseFile(const std::string& image, const std::string& name = "disk.img");
    ~FaultyFuseFile();
    FaultyFuseFile(const FaultyFuseFile&) = delete;
    FaultyFuseFile& operator=(const FaultyFuseFile&) = delete;

    // Empty when it could not be mounted; WhyNot() then says why.
    const std::string& Path() const { return m_path; }
    const std::string& WhyNot() const { return m_whyNot; }

    void Fail(std::uint64_t offset, std::uint64_t length);
    // Opening the file then fails with EACCES, even for root, as a disk does for a user without rights.
    void RefuseOpening() { m_refuseOpening = true; }

    // Read requests the server failed that touch [offset, offset + length): a test checks with it
    // that the error it is about was really met.
    unsigned FailuresIn(std::uint64_t offset, std::uint64_t length) const;

private:
    // The server's side of a read request.
    long long Read(std::uint64_t offset, void* buffer, std::size_t size);

    std::string m_mountPoint;
    std::string m_path;
    std::string m_whyNot;
    int m_image = -1;
    std::uint64_t m_size = 0;
    std::atomic<bool> m_refuseOpening{false};
    kb::platform::FuseFileServer m_server;
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_failures;  // offset, end
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_failed;    // requests failed: offset, end
};

#define SKIP_WITHOUT_FUSE(file)                                                             \
    do {                                                                                    \
        if ((file).Path().empty())                                                          \
            GTEST_SKIP() << "no FUSE file system could be mounted here (" << (file).WhyNot() \
                         << "); the tests with kernel read errors are skipped";             \
    } while (0)
