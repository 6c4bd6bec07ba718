/*
 * Implements mount and unmount. RunMount checks the mount point and FUSE before reading the volume
 * options, then opens and mounts the volume through VolumeMount. It prints a ready line and blocks
 * until the mount point is unmounted or an interrupt stops it, then takes the mount down and
 * prints that it is gone. An interrupt handler that calls Stop on the mount is installed just
 * before mounting and cleared on each path that follows, both failure and success, because it
 * holds the mount by reference. RunUnmount asks UnmountVolume to take down what mount shows at a
 * folder. Both commands word their outcomes through MountText, which fills the outcome's English
 * template.
 */
#include "bitlocker/disk_library.h"
#include "cli/background_run.h"
#include "cli/command_parser.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/volume_options.h"
#include "mount/volume_mount.h"
#include "mount/volume_unmount.h"
#include "platform/fuse_file_server.h"
#include "platform/interrupt_watch.h"
#include "recovery/decrypt_outcome.h"
#include "recovery/key_text.h"

namespace kb::cli {

namespace {

using kb::recovery::MountOutcome;

// Fills the outcome's template with the mount point, message, file system and package, in that
// order. Arguments that are not given fill in as empty strings.
std::string MountText(MountOutcome outcome, const std::string& mountPoint, const std::string& message = {},
                      const std::string& fileSystem = {}, const std::string& package = {})
{
    return kb::recovery::FillText(kb::recovery::MountOutcomeText(outcome)->english,
                                  {mountPoint, message, fileSystem, package});
}

// A refused mount point is treated as a usage error. Every other outcome passed here is treated as
// a failure.
int ExitStatusFor(MountOutcome outcome)
{
    return kb::recovery::IsMountPointRefusal(outcome) ? kExitUsage : kExitFailed;
}

std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }

void PrintReady(const kb::mount::VolumeMount& mount, bool raw, const CommonOptions& common)
{
    // An empty key name means no file system name is known. JSON then shows null, which also
    // covers --raw.
    const std::string fileSystem = kb::mount::KeyName(mount.FileSystem());
    if (common.json) {
        JsonLine line;
        line.Add("mounted", mount.MountPoint());
        if (fileSystem.empty())
            line.AddNull("file_system");
        else
            line.Add("file_system", fileSystem);
        line.Add("raw", raw);
        // The image path is given only for --raw, where the image file is what is shown.
        if (raw)
            line.Add("image", mount.ImagePath());
        line.Add("size_bytes", mount.Size());
        PrintLine(line.Text());
    } else {
        PrintLine(raw ? MountText(MountOutcome::ImageMounted, mount.ImagePath())
                      : MountText(MountOutcome::Mounted, mount.MountPoint(), {}, kb::mount::DisplayName(mount.FileSystem())));
    }
}

void PrintUnmounted(const std::string& mountPoint, const CommonOptions& common)
{
    // JSON always gets its line. --quiet suppresses only the table's line, which only says the
    // work is done.
    if (common.json)
        PrintLine(JsonLine().Add("unmounted", mountPoint).Text());
    else if (!common.quiet)
        PrintLine(MountText(MountOutcome::Unmounted, mountPoint));
}

}  // namespace

int RunMount(const QStringList& arguments)
{
    CommandParser command(
        QStringLiteral("mount"),
        QStringLiteral("Mount a BitLocker volume read-only, decrypted as it is read: its file system at MOUNTPOINT "
                       "(NTFS through ntfs-3g, FAT and exFAT through the system's driver), or with --raw its "
                       "decrypted image as MOUNTPOINT/volume.img. Nothing is ever written. It stays in the "
                       "foreground until MOUNTPOINT is unmounted (kestrin-bitlocker-cli unmount, umount) or it is "
                       "interrupted (Ctrl-C, SIGTERM, a closed terminal), and then leaves nothing mounted. "
                       "Needs root and FUSE."));
    command.AddPositional(QStringLiteral("SOURCE"),
                          QStringLiteral("\\\\.\\PHYSICALDRIVE<n>, a block device or an image file holding the volume."));
    command.AddPositional(QStringLiteral("MOUNTPOINT"), QStringLiteral("An empty folder that nothing is mounted at."));
    AddVolumeOptions(command);
    command.AddOption({QStringLiteral("raw"),
                       QStringLiteral("Show the decrypted volume as one read-only file, MOUNTPOINT/volume.img, "
                                      "the same bytes decrypt writes, instead of mounting its file system.")});
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    const CommonOptions common = command.Common();
    kb::mount::MountRequest request;
    request.mountPoint = Local(command.Positionals().at(1));
    // MOUNTPOINT is positional 1. SOURCE, positional 0, is left to the volume options.
    request.raw = command.Parser().isSet(QStringLiteral("raw"));
    // Refused before a password is asked for.
    const MountOutcome refusal = kb::mount::MountPointRefusal(request.mountPoint);
    // Mounted serves as the "no refusal" value here.
    if (refusal != MountOutcome::Mounted)
        return UsageError("mount: " + MountText(refusal, request.mountPoint));
    const std::string noFuse = kb::platform::FuseUnavailableReason();
    // An empty reason means FUSE is available.
    if (!noFuse.empty())
        return Failure("mount: " + MountText(MountOutcome::NoFuse, request.mountPoint, noFuse));
    // A non-OK status from reading the options has already been reported, so it is returned as is.
    const int volume = ReadVolumeOptions(command, QStringLiteral("mount"), &request.volume);
    if (volume != kExitOk)
        return volume;

    kb::mount::VolumeMount mount;
    // Installed before Mount, so an interrupt while mounting or while waiting stops the mount.
    // Because the handler captures mount by reference, it must be cleared before mount goes out of
    // scope.
    Interrupts().SetOnInterrupt([&mount] { mount.Stop(); });
    const kb::mount::MountResult result = mount.Mount(request);
    if (result.outcome != MountOutcome::Mounted) {
        Interrupts().SetOnInterrupt(nullptr);
        // A volume that could not be opened gets the full detail: source, byte offset, the decrypt
        // outcome text, any key detail, and the numeric result kind.
        if (result.outcome == MountOutcome::VolumeNotOpened) {
            const std::string detail = kb::recovery::KeyFailureDetail(result.volumeResult, mount.Key(),
                                                                      request.volume.keyPath, kb::recovery::Language::English);
            return Failure("mount " + request.volume.source + " at byte " + std::to_string(request.volume.offset) + ": " +
                           kb::recovery::DecryptOutcomeFor(kb::bitlocker::ResultKind(result.volumeResult)).english +
                           (detail.empty() ? std::string() : ": " + detail) + " (result " +
                           std::to_string(kb::bitlocker::ResultKind(result.volumeResult)) + ")");
        }
        // Other failures, such as a mount point or file system problem, are worded by their
        // outcome template.
        PrintError("mount: " + MountText(result.outcome, request.mountPoint, result.message,
                                         kb::mount::DisplayName(mount.FileSystem()), result.package));
        return ExitStatusFor(result.outcome);
    }
    // What the user must know about the key: a group corrected, the key file used, the clear key.
    for (const std::string& notice : kb::recovery::KeyNotices(mount.Key(), kb::recovery::Language::English))
        PrintError(notice);
    PrintReady(mount, request.raw, common);
    // Blocks here until the mount point is unmounted from outside or an interrupt calls Stop.
    mount.WaitWhileMounted();
    // The mount point is copied before Unmount, so the final line can still name it.
    const std::string mountPoint = mount.MountPoint();
    mount.Unmount(true);
    // Cleared only after Unmount, so an interrupt during the teardown still reaches a live mount.
    Interrupts().SetOnInterrupt(nullptr);
    PrintUnmounted(mountPoint, common);
    return kExitOk;
}

int RunUnmount(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("unmount"),
                          QStringLiteral("Unmount a volume that mount shows at MOUNTPOINT; the mount command then "
                                         "takes down what it made and ends. Anything else mounted there is left alone."));
    command.AddPositional(QStringLiteral("MOUNTPOINT"), QStringLiteral("The folder given to mount."));
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    const std::string mountPoint = Local(command.Positionals().at(0));
    const kb::mount::UnmountResult result = kb::mount::UnmountVolume(mountPoint);
    // Anything other than Unmounted, including a mount point that is refused, is printed and
    // mapped to its exit status.
    if (result.outcome != MountOutcome::Unmounted) {
        PrintError("unmount: " + MountText(result.outcome, mountPoint, result.message));
        return ExitStatusFor(result.outcome);
    }
    PrintUnmounted(mountPoint, command.Common());
    return kExitOk;
}

}  // namespace kb::cli
