#include "faulty_fuse_file.h"

#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr fuse_ino_t kFileInode = 2;

FaultyFuseFile& Served(fuse_req_t request)
{
    return *static_cast<FaultyFuseFile*>(fuse_req_userdata(request));
}

struct stat Attributes(FaultyFuseFile& file, fuse_ino_t inode)
{
    struct stat st {};
    st.st_ino = inode;
    if (inode == FUSE_ROOT_ID) {
        st.st_mode = S_IFDIR | 0755;
        st.st_nlink = 2;
    } else {
        st.st_mode = S_IFREG | 0444;
        st.st_nlink = 1;
        st.st_size = static_cast<off_t>(file.ImageSize());
    }
    return st;
}

void Init(void*, fuse_conn_info* connection)
{
    connection->max_readahead = 0;
}

// Attributes and names are never cached (timeouts 0): every look reaches the server.
void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name)
{
    FaultyFuseFile& file = Served(request);
    if (parent != FUSE_ROOT_ID || file.Name() != name) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_entry_param entry {};
    entry.ino = kFileInode;
    entry.attr = Attributes(file, kFileInode);
    fuse_reply_entry(request, &entry);
}

void GetAttributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info*)
{
    if (inode != FUSE_ROOT_ID && inode != kFileInode) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    const struct stat st = Attributes(Served(request), inode);
    fuse_reply_attr(request, &st, 0);
}

void Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info)
{
    if (inode != kFileInode) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    if (Served(request).RefusesOpening()) {
        fuse_reply_err(request, EACCES);
        return;
    }
    if ((info->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(request, EROFS);
        return;
    }
    info->direct_io = 1;
    info->keep_cache = 0;
    fuse_reply_open(request, info);
}

void Read(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info*)
{
    FaultyFuseFile& file = Served(request);
    file.Delay(size);
    if (!file.Readable(static_cast<std::uint64_t>(offset), size)) {
        fuse_reply_err(request, EIO);
        return;
    }
    std::vector<char> buffer(size);
    const ssize_t n = ::pread(file.ImageHandle(), buffer.data(), size, offset);
    if (n < 0)
        fuse_reply_err(request, errno);
    else
        fuse_reply_buf(request, buffer.data(), static_cast<size_t>(n));
}

const fuse_lowlevel_ops& Operations()
{
    static const fuse_lowlevel_ops operations = [] {
        fuse_lowlevel_ops o {};
        o.init = Init;
        o.lookup = Lookup;
        o.getattr = GetAttributes;
        o.open = Open;
        o.read = Read;
        return o;
    }();
    return operations;
}

std::string TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

FaultyFuseFile::FaultyFuseFile(const std::string& image, const std::string& name) : m_name(name)
{
    m_image = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_image < 0 || ::fstat(m_image, &st) != 0) {
        m_whyNot = "cannot open " + image;
        return;
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        m_whyNot = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return;
    }
    ::close(device);
    std::string folder = TempFolder() + "/kestrin-fuse-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        m_whyNot = "no mount point could be made in " + TempFolder();
        return;
    }
    m_mountPoint = folder;

    char program[] = "kestrin-faulty-file";
    char* argv[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    m_session = fuse_session_new(&args, &Operations(), sizeof(fuse_lowlevel_ops), this);
    fuse_opt_free_args(&args);
    if (m_session == nullptr || fuse_session_mount(m_session, m_mountPoint.c_str()) != 0) {
        m_whyNot = "the FUSE file system could not be mounted on " + m_mountPoint + " (root and /dev/fuse are needed)";
        if (m_session != nullptr)
            fuse_session_destroy(m_session);
        m_session = nullptr;
        return;
    }
    fuse_session* session = m_session;
    m_server = std::thread([session] { fuse_session_loop(session); });
    m_path = m_mountPoint + "/" + m_name;
}

FaultyFuseFile::~FaultyFuseFile()
{
    if (m_session != nullptr)
        Unmount();
    if (!m_mountPoint.empty())
        ::rmdir(m_mountPoint.c_str());
    if (m_image >= 0)
        ::close(m_image);
}

void FaultyFuseFile::Unmount()
{
    // The loop ends after the next request it answers; a statfs (never cached) is that request.
    // Should the loop have ended just before it, closing the session's device below aborts the
    // connection, and the statfs returns with an error instead of waiting for ever.
    fuse_session_exit(m_session);
    std::thread wake([folder = m_mountPoint] {
        struct statfs st {};
        ::statfs(folder.c_str(), &st);
    });
    m_server.join();
    fuse_session_unmount(m_session);
    wake.join();
    fuse_session_destroy(m_session);
    m_session = nullptr;
}

void FaultyFuseFile::Fail(std::uint64_t offset, std::uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.emplace_back(offset, offset + length);
}

bool FaultyFuseFile::Readable(std::uint64_t offset, std::uint64_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [from, to] : m_failures) {
        if (from < offset + size && offset < to) {
            m_failed.emplace_back(offset, offset + size);
            return false;
        }
    }
    m_served.emplace_back(offset, offset + size);
    return true;
}

void FaultyFuseFile::Heal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.clear();
}

std::uint64_t FaultyFuseFile::BytesServed() const
{
    return BytesServedIn(0, UINT64_MAX);
}

std::uint64_t FaultyFuseFile::BytesServedIn(std::uint64_t offset, std::uint64_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t end = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
    std::uint64_t bytes = 0;
    for (const auto& [from, to] : m_served)
        if (from < end && offset < to)
            bytes += std::min(to, end) - std::max(from, offset);
    return bytes;
}

void FaultyFuseFile::ForgetReads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_served.clear();
}

unsigned FaultyFuseFile::FailuresIn(std::uint64_t offset, std::uint64_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned count = 0;
    for (const auto& [from, to] : m_failed)
        count += from < offset + length && offset < to ? 1 : 0;
    return count;
}
