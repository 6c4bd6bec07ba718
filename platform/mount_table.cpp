/*
 * Parses /proc/self/mountinfo into mount points, types and sources, and looks a folder up in that
 * table. It also resolves paths, unmounts folders, and waits for the table to change by polling
 * the same file.
 */
#include "platform/mount_table.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

namespace kb::platform {

namespace {

constexpr const char* kMountInfo = "/proc/self/mountinfo";

// The table writes blanks, tabs, newlines and backslashes in names as \ and three octal digits.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash, all octal digits; otherwise the backslash is
        // kept as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

}  // namespace

std::vector<MountEntry> ReadMountTable()
{
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    std::vector<MountEntry> entries;
    std::ifstream table(kMountInfo);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, field;
        // A line with fewer than five leading fields is skipped.
        if (!(fields >> id >> parent >> device >> root >> mountPoint))
            continue;
        // Skips the optional fields, whose number varies, up to the lone "-"; the type and source
        // follow it.
        while (fields >> field && field != "-") {
        }
        MountEntry entry;
        if (!(fields >> entry.type >> entry.source))
            continue;
        entry.mountPoint = Unescaped(mountPoint);
        entry.type = Unescaped(entry.type);
        entry.source = Unescaped(entry.source);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool FindMount(const std::string& folder, MountEntry* entry)
{
    // Every entry is scanned and the last match wins, so with mounts stacked on one folder the
    // latest is returned.
    bool found = false;
    for (MountEntry& candidate : ReadMountTable()) {
        if (candidate.mountPoint == folder) {
            *entry = std::move(candidate);
            found = true;
        }
    }
    return found;
}

std::string AbsolutePath(const std::string& path)
{
    char resolved[PATH_MAX];
    // realpath needs the path to exist; any failure gives an empty string.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

int UnmountFolder(const std::string& folder, bool lazy)
{
    // UMOUNT_NOFOLLOW: a link put in the folder's place is not followed elsewhere.
    return ::umount2(folder.c_str(), UMOUNT_NOFOLLOW | (lazy ? MNT_DETACH : 0)) == 0 ? 0 : errno;
}

// A failed open leaves m_table at -1, and Wait then only sleeps.
MountTableWatch::MountTableWatch() : m_table(::open(kMountInfo, O_RDONLY | O_CLOEXEC)) {}

MountTableWatch::~MountTableWatch()
{
    if (m_table >= 0)
        ::close(m_table);
}

void MountTableWatch::Wait(int timeoutMs)
{
    // The table reports a change as an exceptional condition; it stays reported until read again.
    pollfd watched{m_table, POLLPRI, 0};
    // A timeout or a poll error returns without reading. Otherwise the table is read from the
    // start to its end, which clears the report, so the next Wait blocks until a new change.
    if (m_table >= 0 && ::poll(&watched, 1, timeoutMs) > 0) {
        char buffer[4096];
        ::lseek(m_table, 0, SEEK_SET);
        while (::read(m_table, buffer, sizeof buffer) > 0) {
        }
    } else if (m_table < 0) {
        ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    }
}

}  // namespace kb::platform
