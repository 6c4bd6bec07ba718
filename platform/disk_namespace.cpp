/*
 * Maps Windows-style disk names onto this machine. A \\.\PHYSICALDRIVE<n> path is parsed and then
 * sent either to a file in the folder named by KESTRIN_DISKS or to the n-th entry of
 * ListSystemDisks. ListSystemDisks reads /sys/block, keeps whole-disk names, and sorts them by
 * kind rank and then by DeviceNameLess natural order. Any other path passes through unchanged.
 */
#include "disk_namespace.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb::platform {

namespace {

const char kDrivePrefix[] = "\\\\.\\PHYSICALDRIVE";

bool AllDigits(const std::string& s, std::size_t from)
{
    if (from >= s.size())
        return false;
    return std::all_of(s.begin() + static_cast<long>(from), s.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Only lowercase ASCII letters pass, and at least one must follow the prefix, so "sd" alone and
// "sda1" are both rejected.
bool AllLetters(const std::string& s, std::size_t from)
{
    if (from >= s.size())
        return false;
    return std::all_of(s.begin() + static_cast<long>(from), s.end(),
                       [](unsigned char c) { return std::islower(c) != 0; });
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// nvme<ctrl>n<ns>, without a partition suffix.
bool IsNvmeNamespace(const std::string& name)
{
    if (!StartsWith(name, "nvme"))
        return false;
    // The search starts after "nvme", so the 'n' found separates controller from namespace.
    // "nvme0n1" gives n = 5, controller "0" and namespace "1". "nvme0n1p2" fails the digit check
    // on "1p2", and "nvmen1" fails because it has no controller digits.
    const std::size_t n = name.find('n', 4);
    if (n == std::string::npos || n == 4)
        return false;
    return AllDigits(name.substr(4, n - 4), 0) && AllDigits(name, n + 1);
}

bool HasLoopBacking(const std::string& sysBlockDir, const std::string& name)
{
    struct stat st {};
    return ::stat((sysBlockDir + "/" + name + "/loop/backing_file").c_str(), &st) == 0;
}

// Rank of a device kind in listing order; -1 for names that are not whole disks we list.
int DiskKindRank(const std::string& sysBlockDir, const std::string& name)
{
    if (StartsWith(name, "sd") && AllLetters(name, 2))
        return 0;
    if (IsNvmeNamespace(name))
        return 1;
    if (StartsWith(name, "vd") && AllLetters(name, 2))
        return 2;
    if (StartsWith(name, "xvd") && AllLetters(name, 3))
        return 3;
    if (StartsWith(name, "hd") && AllLetters(name, 2))
        return 4;
    if (StartsWith(name, "mmcblk") && AllDigits(name, 6))
        return 5;
    // A loop device is listed only while its sysfs loop/backing_file entry exists.
    if (StartsWith(name, "loop") && AllDigits(name, 4) && HasLoopBacking(sysBlockDir, name))
        return 6;
    return -1;
}

std::string DiskFolder()
{
    const char* folder = std::getenv(kDiskFolderVariable);
    // An unset or empty value, or one that is not a folder, falls back to the machine's own disks.
    if (folder == nullptr || *folder == '\0')
        return {};
    struct stat st {};
    if (::stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return folder;
}

}  // namespace

std::string PhysicalDrivePath(unsigned n) { return kDrivePrefix + std::to_string(n); }

bool ParsePhysicalDrivePath(const char* path, unsigned* diskNumber)
{
    if (path == nullptr)
        return false;
    const std::string s(path);
    const std::size_t prefixLength = sizeof(kDrivePrefix) - 1;
    // The number part is 1 to 9 characters long, so at most 999999999, which fits a 32-bit
    // unsigned.
    if (s.size() <= prefixLength || s.size() > prefixLength + 9)
        return false;
    for (std::size_t i = 0; i < prefixLength; ++i) {
        // Each path character is upper-cased before comparing, which leaves the backslashes and
        // the dot as they are.
        if (std::toupper(static_cast<unsigned char>(s[i])) != kDrivePrefix[i])
            return false;
    }
    if (!AllDigits(s, prefixLength))
        return false;
    if (diskNumber != nullptr)
        *diskNumber = static_cast<unsigned>(std::strtoul(s.c_str() + prefixLength, nullptr, 10));
    return true;
}

bool ResolveDevicePath(const char* path, std::string* resolved)
{
    unsigned n = 0;
    // A path that is not a physical-drive name is handed back unchanged and counts as success.
    if (!ParsePhysicalDrivePath(path, &n)) {
        *resolved = path;
        return true;
    }
    const std::string folder = DiskFolder();
    if (!folder.empty()) {
        *resolved = folder + "/PHYSICALDRIVE" + std::to_string(n);
        return true;
    }
    // Disk numbers index the sorted list, which is read afresh on each call, so numbering can
    // shift as disks come and go.
    const std::vector<std::string> disks = ListSystemDisks();
    if (n >= disks.size())
        return false;
    *resolved = disks[n];
    return true;
}

bool DeviceNameLess(const std::string& a, const std::string& b)
{
    // Both names are cut into runs of digits or of non-digits and compared run by run. For nvme2n1
    // and nvme10n1, the runs "nvme" tie, then "2" is shorter than "10".
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        std::size_t ei = i, ej = j;
        while (ei < a.size() && (std::isdigit(static_cast<unsigned char>(a[ei])) != 0) == da)
            ++ei;
        while (ej < b.size() && (std::isdigit(static_cast<unsigned char>(b[ej])) != 0) == db)
            ++ej;
        std::string ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
        if (da && db) {
            // Numbers compare by value: strip leading zeros, then shorter is smaller.
            ra.erase(0, std::min(ra.find_first_not_of('0'), ra.size() - 1));
            rb.erase(0, std::min(rb.find_first_not_of('0'), rb.size() - 1));
        }
        if (da != db)
            return da;  // digits before letters
        if (ra.size() != rb.size())
            return ra.size() < rb.size();  // sdz < sdaa, 9 < 10
        if (ra != rb)
            return ra < rb;
        i = ei;
        j = ej;
    }
    // When one name runs out, the one with fewer characters left is smaller. Equal remainders give
    // false, as a strict ordering for std::sort requires.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> ListSystemDisks(const std::string& sysBlockDir)
{
    std::vector<std::pair<int, std::string>> found;
    // A /sys/block that cannot be opened yields an empty list. "." and ".." rank -1 and are
    // dropped.
    if (DIR* dir = ::opendir(sysBlockDir.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const int rank = DiskKindRank(sysBlockDir, name);
            if (rank >= 0)
                found.emplace_back(rank, name);
        }
        ::closedir(dir);
    }
    // Rank comes first and natural name order second, so sdb, sdaa and nvme0n1 come out in that
    // order.
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
        if (x.first != y.first)
            return x.first < y.first;
        return DeviceNameLess(x.second, y.second);
    });
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (const auto& f : found)
        paths.push_back("/dev/" + f.second);
    return paths;
}

}  // namespace kb::platform
