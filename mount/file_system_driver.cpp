/*
 * Mounts a decrypted image read-only with an external driver program and turns that run into a
 * DriverOutcome. NTFS goes straight to ntfs-3g, while FAT and exFAT try the kernel through mount
 * first. They fall back to the FUSE program only when /proc/filesystems lacks the type. A program
 * that is not found gives DriverMissing with the package to install, and a nonzero exit gives
 * FileSystemMountFailed with one reason line taken from the output.
 */
#include "mount/file_system_driver.h"

#include "platform/system_program.h"

#include <fstream>
#include <vector>

namespace kb::mount {

namespace {

using recovery::MountOutcome;
using platform::ProgramRun;

// No set-uid programs or device files are honoured; kernel mounts append ",loop".
constexpr const char* kReadOnly = "ro,nosuid,nodev";

// The line that says why a driver failed: ntfs-3g's "Failed to mount ..." among its advice, else
// the last one (mount's only line).
std::string ReasonLine(const std::string& output)
{
    // This default is kept when the output is empty or has only blank lines.
    std::string reason = "it gave no reason";
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        // Returns at the first such line, even when more advice follows it.
        if (line.compare(0, 15, "Failed to mount") == 0)
            return line;
        // Lines of only spaces do not replace the reason, so a trailing blank line cannot hide the
        // last message.
        if (line.find_first_not_of(' ') != std::string::npos)
            reason = line;
        start = end + 1;
    }
    return reason;
}

bool KernelHas(const std::string& type)
{
    // Lines look like "nodev\tsysfs" or "\tvfat". The type must end the line right after a tab or
    // space, so "fat" does not match "\tvfat".
    std::ifstream table("/proc/filesystems");
    std::string line;
    while (std::getline(table, line))
        if (line.size() > type.size() && line.compare(line.size() - type.size(), type.size(), type) == 0 &&
            (line[line.size() - type.size() - 1] == '\t' || line[line.size() - type.size() - 1] == ' '))
            return true;
    return false;
}

DriverOutcome FromRun(const ProgramRun& run, const std::string& package)
{
    DriverOutcome outcome;
    if (!run.found) {
        outcome.outcome = MountOutcome::DriverMissing;
        outcome.package = package;
    } else if (run.exitStatus != 0) {
        outcome.outcome = MountOutcome::FileSystemMountFailed;
        outcome.message = ReasonLine(run.output);
    }
    return outcome;
}

// A FUSE driver program: DRIVER -o ro,... IMAGE MOUNTPOINT.
DriverOutcome MountWithProgram(const std::string& program, const std::string& package, const std::string& image,
                               const std::string& mountPoint)
{
    // The options come before the positional image and mount point.
    return FromRun(platform::RunSystemProgram(program, {"-o", kReadOnly, image, mountPoint}), package);
}

// The kernel's driver, on a read-only loop device that mount sets up and that goes with the
// mount; its FUSE driver where the kernel has none.
DriverOutcome MountWithKernel(const std::string& type, const std::string& fuseProgram, const std::string& package,
                              const std::string& image, const std::string& mountPoint)
{
    const ProgramRun run = platform::RunSystemProgram(
        "mount", {"-t", type, "-o", std::string(kReadOnly) + ",loop", "--", image, mountPoint});
    if (run.found && run.exitStatus == 0)
        return {};
    // When the kernel knows the type, mount's own failure is the reason given, and there is no
    // fallback.
    if (KernelHas(type))
        return FromRun(run, "mount");
    // Here the kernel has no such driver, so the FUSE program is tried.
    return MountWithProgram(fuseProgram, package, image, mountPoint);
}

}  // namespace

DriverOutcome MountFileSystem(FileSystemKind kind, const std::string& image, const std::string& mountPoint)
{
    switch (kind) {
    case FileSystemKind::Ntfs:
        return MountWithProgram("ntfs-3g", "ntfs-3g", image, mountPoint);
    case FileSystemKind::Fat:
        return MountWithKernel("vfat", "fusefat", "fusefat", image, mountPoint);
    case FileSystemKind::Exfat:
        return MountWithKernel("exfat", "mount.exfat-fuse", "exfat-fuse", image, mountPoint);
    case FileSystemKind::Unknown:
        break;
    }
    // Reached for Unknown and for any value outside the enum.
    return {MountOutcome::UnknownFileSystem, {}, {}};
}

}  // namespace kb::mount
