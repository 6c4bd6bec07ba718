/*
 * Serves one read-only file through the FUSE low-level API. Serve mounts a session at the folder
 * and runs its loop on a thread. The request handlers reach the FuseFileServer through the
 * session's user data and answer for a root folder (FUSE_ROOT_ID) that holds the single file
 * (inode 2). An open raises the server's open count and a release lowers it. Reads call the File's
 * read function into a per-thread buffer. Stop ends the loop, unmounts and destroys the session,
 * in that order.
 */
#include "platform/fuse_file_server.h"

#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace kb::platform {

namespace {

// The served file's inode; any inode other than this one and FUSE_ROOT_ID is treated as unknown.
constexpr fuse_ino_t kFileInode = 2;

FuseFileServer& Server(fuse_req_t request)
{
    // The user data is the FuseFileServer passed to fuse_session_new in Serve.
    return *static_cast<FuseFileServer*>(fuse_req_userdata(request));
}

struct stat Attributes(const FuseFileServer::File& file, fuse_ino_t inode)
{
    struct stat st {};
    st.st_ino = inode;
    if (inode == FUSE_ROOT_ID) {
        st.st_mode = S_IFDIR | 0555;
        st.st_nlink = 2;
    } else {
        st.st_mode = S_IFREG | 0444;
        st.st_nlink = 1;
        st.st_size = static_cast<off_t>(file.size);
        st.st_blksize = 1 << 20;
        // st_blocks counts 512-byte units, rounded up: a 1000-byte file gives (1000 + 511) / 512 =
        // 2.
        st.st_blocks = static_cast<blkcnt_t>((file.size + 511) / 512);
    }
    return st;
}

// Attributes and names are never cached (timeouts 0): every look reaches the server.
void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name)
{
    const FuseFileServer::File& file = Server(request).Served();
    // Only the served file's exact name, looked up in the root, is found.
    if (parent != FUSE_ROOT_ID || file.name != name) {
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
    const struct stat st = Attributes(Server(request).Served(), inode);
    fuse_reply_attr(request, &st, 0);
}

void Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info)
{
    FuseFileServer& server = Server(request);
    if (inode != kFileInode) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    // Write and read-write opens are refused with EROFS, on top of the ro mount option.
    if ((info->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(request, EROFS);
        return;
    }
    // The caller's hook is asked on every open, and only after the access check has passed.
    const int refusal = server.Served().openRefusal ? server.Served().openRefusal() : 0;
    if (refusal != 0) {
        fuse_reply_err(request, refusal);
        return;
    }
    // direct_io sends each read to Read as asked instead of through the page cache. keep_cache 0
    // drops anything cached by earlier opens.
    info->direct_io = 1;
    info->keep_cache = 0;
    // The open is counted before the reply; when the reply fails, the count is taken back just
    // below.
    server.Opened();
    if (fuse_reply_open(request, info) != 0)
        server.Closed();  // the opener went away: no release follows
}

void Release(fuse_req_t request, fuse_ino_t, fuse_file_info*)
{
    Server(request).Closed();
    fuse_reply_err(request, 0);
}

void Read(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info*)
{
    // One buffer for the serving thread, as large as the largest request it has met.
    thread_local std::vector<char> buffer;
    if (buffer.size() < size)
        buffer.resize(size);
    // A negative result is -errno and goes back as that error, so -EIO replies EIO.
    const long long count = Server(request).Served().read(static_cast<std::uint64_t>(offset), buffer.data(), size);
    if (count < 0)
        fuse_reply_err(request, static_cast<int>(-count));
    else
        fuse_reply_buf(request, buffer.data(), static_cast<size_t>(count));
}

void ReadFolder(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*)
{
    if (inode != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    const FuseFileServer::File& file = Server(request).Served();
    const struct {
        const char* name;
        fuse_ino_t inode;
    } entries[] = {{".", FUSE_ROOT_ID}, {"..", FUSE_ROOT_ID}, {file.name.c_str(), kFileInode}};
    std::vector<char> reply(size);
    std::size_t used = 0;
    // offset is where FUSE resumes. Each entry is stored with i + 1 as its next offset, so a later
    // call with offset 2 starts at the file's entry.
    for (off_t i = offset; i < 3; ++i) {
        const struct stat st = Attributes(file, entries[i].inode);
        const std::size_t entry = fuse_add_direntry(request, reply.data() + used, size - used, entries[i].name, &st, i + 1);
        // fuse_add_direntry returns the size the entry needs even when it does not fit, and writes
        // nothing in that case. That is how a full buffer is detected.
        if (entry > size - used)
            break;
        used += entry;
    }
    fuse_reply_buf(request, reply.data(), used);
}

const fuse_lowlevel_ops& Operations()
{
    // Built once, on first use. Every handler not named here stays null.
    static const fuse_lowlevel_ops operations = [] {
        fuse_lowlevel_ops o {};
        o.lookup = Lookup;
        o.getattr = GetAttributes;
        o.open = Open;
        o.release = Release;
        o.read = Read;
        o.readdir = ReadFolder;
        return o;
    }();
    return operations;
}

}  // namespace

FuseFileServer::~FuseFileServer() { Stop(); }

bool FuseFileServer::Serve(const std::string& folder, File file)
{
    m_file = std::move(file);
    m_folder = folder;
    const std::string unavailable = FuseUnavailableReason();
    if (!unavailable.empty()) {
        m_whyNot = unavailable;
        return false;
    }
    // Fixed names only: nothing the caller passes is read as a mount option.
    char program[] = "kestrin-bitlocker";
    char option[] = "-o";
    char options[] = "ro,fsname=kestrin-bitlocker,subtype=kestrin-bitlocker";
    char* argv[] = {program, option, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    // this becomes the user data that Server() gets back in the handlers. The args are freed once
    // the session has been made from them.
    m_session = fuse_session_new(&args, &Operations(), sizeof(fuse_lowlevel_ops), this);
    fuse_opt_free_args(&args);
    if (m_session == nullptr || fuse_session_mount(m_session, m_folder.c_str()) != 0) {
        m_whyNot = "a FUSE file system could not be mounted on " + m_folder;
        if (m_session != nullptr)
            fuse_session_destroy(m_session);
        m_session = nullptr;
        return false;
    }
    // The thread gets its own copy of the pointer; Stop clears m_session only after joining the
    // thread.
    fuse_session* session = m_session;
    m_loop = std::thread([session] { fuse_session_loop(session); });
    return true;
}

void FuseFileServer::Stop()
{
    if (m_session == nullptr)
        return;
    // The loop ends after the next request it answers; a statfs (never cached) is that request.
    // Should the loop have ended just before it (the folder unmounted from outside, say), closing
    // the session's device below aborts the connection, and the statfs returns with an error
    // instead of waiting for ever.
    fuse_session_exit(m_session);
    // statfs runs on a thread of its own because it blocks until the loop answers it, while this
    // thread waits in the join.
    std::thread wake([folder = m_folder] {
        struct statfs st {};
        ::statfs(folder.c_str(), &st);
    });
    m_loop.join();
    // The loop is joined before the unmount. The waker is joined after it, because its statfs may
    // only return once the unmount closes the device.
    fuse_session_unmount(m_session);
    wake.join();
    fuse_session_destroy(m_session);
    m_session = nullptr;
}

std::string FuseUnavailableReason()
{
    // Opened read-write and closed straight away, only to test access.
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0)
        return std::string("/dev/fuse cannot be opened (") + std::strerror(errno) + ")";
    ::close(device);
    return {};
}

}  // namespace kb::platform
