#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

struct fuse_session;

namespace kb::platform {

// One read-only file served through FUSE in a folder of its own, from a thread of this process,
// for as long as the object serves it; the mount table shows it as kFuseFileServerType. Write opens fail; reads go to the given function. Reads
// bypass the page cache (each reaches the function as asked, up to 1 MiB at a time), so nothing
// is kept twice and a read that fails fails every time it is asked.
class FuseFileServer
{
public:
    struct File {
        std::string name;    // the file's name in the folder
        std::uint64_t size = 0;
        // Bytes [offset, offset + size) into buffer: the count (short only at the end), or -errno.
        std::function<long long(std::uint64_t offset, void* buffer, std::size_t size)> read;
        // errno for an open to refuse (even a read-only one), 0 to allow it; none: allow all.
        std::function<int()> openRefusal;
    };

    FuseFileServer() = default;
    ~FuseFileServer();
    FuseFileServer(const FuseFileServer&) = delete;
    FuseFileServer& operator=(const FuseFileServer&) = delete;

    // Mounts the folder and starts serving; false with WhyNot() when it cannot.
    bool Serve(const std::string& folder, File file);
    // Stops serving and unmounts (lazily, should a program still hold the file open). Does
    // nothing when not serving.
    void Stop();

    const std::string& WhyNot() const { return m_whyNot; }
    // Opens of the file not yet closed: whatever stands on the file (a driver, a loop device)
    // has let it go when this is 0.
    unsigned OpenCount() const { return m_openCount; }

    // For the request handlers.
    const File& Served() const { return m_file; }
    void Opened() { ++m_openCount; }
    void Closed() { --m_openCount; }

private:
    File m_file;
    std::string m_folder;
    std::string m_whyNot;
    fuse_session* m_session = nullptr;
    std::thread m_loop;
    std::atomic<unsigned> m_openCount{0};
};

constexpr const char* kFuseFileServerType = "fuse.kestrin-bitlocker";

// Whether FUSE can be used here: empty when /dev/fuse opens, else why not.
std::string FuseUnavailableReason();

}  // namespace kb::platform
