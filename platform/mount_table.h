#pragma once
#include <string>
#include <vector>

namespace kb::platform {

// One mounted file system, as this process's mount table lists it.
struct MountEntry {
    std::string mountPoint;  // absolute, links resolved
    std::string type;        // "ntfs", "fuseblk", "vfat", "fuse.kestrin-bitlocker", ...
    std::string source;      // the device or file it was mounted from, as the driver names it
};

// The mount table, in mounting order.
std::vector<MountEntry> ReadMountTable();

// The file system mounted last at the folder (the one a path there reaches); false when none is.
// folder must be absolute with links resolved (AbsolutePath).
bool FindMount(const std::string& folder, MountEntry* entry);

// The path with links resolved and made absolute; empty when it does not exist.
std::string AbsolutePath(const std::string& path);

// Unmounts what is mounted at the folder; lazily detaches it instead when lazy (a program still
// using it keeps what it holds open, nothing new reaches it). Returns 0 or the errno.
int UnmountFolder(const std::string& folder, bool lazy);

// Waits for the mount table to change, at most timeoutMs milliseconds; then the caller looks again.
class MountTableWatch
{
public:
    MountTableWatch();
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;

    void Wait(int timeoutMs);

private:
    int m_table = -1;
};

}  // namespace kb::platform
