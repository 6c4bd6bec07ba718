#include "bitlocker/result_codes.h"
#include "cli/background_run.h"
#include "cli/command_parser.h"
#include "cli/commands.h"
#include "cli/confirmation.h"
#include "cli/decrypt_failure_line.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "cli/volume_options.h"
#include "bitlocker/unreadable_list_name.h"
#include "decrypt/cdecryptworker.h"
#include "platform/disk_namespace.h"
#include "platform/file_identity.h"
#include "platform/interrupt_watch.h"
#include "platform/terminal.h"
#include "recovery/key_text.h"
#include "recovery/output_checks.h"
#include "recovery/unreadable_list_summary.h"

#include <chrono>
#include <cstring>


namespace kb::cli {

namespace {

// The output as the library should get it: a name starting with '-' would read as an option.
std::string OutputArgument(const QString& output)
{
    const std::string path = output.toLocal8Bit().toStdString();
    return path.compare(0, 1, "-") == 0 ? "./" + path : path;
}

bool IsBlockDevice(const std::string& path)
{
    std::string resolved;
    kb::platform::FileIdentity identity;
    return kb::platform::ResolveDevicePath(path.c_str(), &resolved) &&
           kb::platform::IdentifyFile(resolved.c_str(), &identity) && identity.kind == kb::platform::FileKind::BlockDevice;
}

int ExitStatusFor(int result)
{
    if (result == kb::bitlocker::kResultDone)
        return kExitOk;
    return result == kb::bitlocker::kResultDoneWithUnreadable ? kExitUnreadable : kExitFailed;
}

}  // namespace

int RunDecrypt(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("decrypt"),
                          QStringLiteral("Decrypt a BitLocker volume into a plain image, through the decryption library "
                                         "libdisk.so as the window does. Ctrl-C stops it and leaves no image."));
    command.AddPositional(QStringLiteral("SOURCE"),
                          QStringLiteral("\\\\.\\PHYSICALDRIVE<n>, a block device or an image file holding the volume."));
    AddVolumeOptions(command);
    command.AddOption({{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("The image file to write."),
                       QStringLiteral("OUTPUT")});
    command.AddOption({QStringLiteral("force"), QStringLiteral("Replace an existing OUTPUT file.")});
    command.AddYesOption();
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    const QCommandLineParser& parser = command.Parser();
    const CommonOptions common = command.Common();

    kb::recovery::DecryptRequest request;
    if (!parser.isSet(QStringLiteral("output")) || parser.value(QStringLiteral("output")).isEmpty())
        return UsageError("decrypt: -o OUTPUT is needed");
    request.output = OutputArgument(parser.value(QStringLiteral("output")));
    // Refused before anything is asked: no answer, --yes included, makes these right.
    const std::string source = command.Positionals().at(0).toLocal8Bit().toStdString();
    if (kb::recovery::OutputIsOnSourceDisk(source, request.output))
        return UsageError("decrypt: the output " + request.output + " is on the disk of the source " + source +
                          " (the disk, a partition of it, or a device over it); nothing written");
    if (kb::recovery::OutputFileExists(request.output) && !parser.isSet(QStringLiteral("force")))
        return UsageError("decrypt: the output file " + request.output +
                          " exists already; give --force to replace it, or name a new file");
    const int volume = ReadVolumeOptions(command, QStringLiteral("decrypt"), &request);
    if (volume != kExitOk)
        return volume;
    if (IsBlockDevice(request.output) &&
        !ConfirmDiskWrite("Write the decrypted volume over the device " + request.output + ", replacing all it holds?",
                          common.yes))
        return kExitUsage;

    CDecryptWorker worker;
    ProgressBar progress(!common.quiet && kb::platform::IsTerminal(kb::platform::StandardStream::Error), "decrypt");
    const auto started = std::chrono::steady_clock::now();
    RunInBackground(
        Interrupts(), [&] { worker.RunRequest(request); }, [&] { worker.StopDecrypt(); },
        [&] { progress.Update(worker.GetDecryptSize(), worker.GetVolumeSize()); });
    progress.Clear();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const int result = worker.GetReturnValue();
    const std::uint64_t bytes = worker.GetLastRunDecryptSize();
    const auto milliseconds =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

    // A run that went past unreadable sectors lists them beside the image; its count is reported.
    const std::uint64_t unreadableSectors = result == kb::bitlocker::kResultDoneWithUnreadable
                                                ? kb::recovery::SummariseUnreadableList(request.output).sectors
                                                : 0;
    const std::string unreadableList = kb::bitlocker::UnreadableListPath(request.output);
    const kb::recovery::KeyResolution key = worker.GetLastKeyResolution();
    const bool finished = result == kb::bitlocker::kResultDone || result == kb::bitlocker::kResultDoneWithUnreadable;
    // What the user must know about the key: a group corrected, the key file used, the clear key.
    if (finished)
        for (const std::string& notice : kb::recovery::KeyNotices(key, kb::recovery::Language::English))
            PrintError(notice);
    if (common.json) {
        JsonLine line;
        line.Add("result", kb::bitlocker::ResultKind(result));
        if (kb::bitlocker::ResultSystemError(result) != 0)
            line.Add("system_error", std::string(std::strerror(kb::bitlocker::ResultSystemError(result))));
        line.Add("bytes", bytes)
            .AddMilliseconds("seconds", milliseconds)
            .Add("unreadable_sectors", unreadableSectors);
        if (result == kb::bitlocker::kResultDoneWithUnreadable)
            line.Add("unreadable_list", unreadableList);
        std::string corrected;
        for (const kb::keys::GroupCorrection& correction : key.corrections)
            corrected += (corrected.empty() ? "" : ",") + std::to_string(correction.group);
        const char* kind = finished ? kb::recovery::OpenedByName(key.openedBy) : nullptr;
        if (kind != nullptr)
            line.Add("key", std::string(kind));
        else
            line.AddNull("key");
        line.AddRaw("corrected_groups", "[" + corrected + "]");
        if (finished && !key.keyFile.empty())
            line.Add("key_file", key.keyFile);
        else
            line.AddNull("key_file");
        PrintLine(line.Text());
    } else if (result == kb::bitlocker::kResultDone && !common.quiet) {
        PrintLine("decrypted " + std::to_string(bytes) + " bytes into " + request.output + " in " +
                  std::to_string(milliseconds / 1000) + " s");
    }
    if (result != kb::bitlocker::kResultDone)
        PrintError(DecryptFailureLine(result, request.source, request.offset, request.output,
                                      worker.GetLastRunVolumeSize(),
                                      kb::recovery::KeyFailureDetail(result, key, request.keyPath,
                                                                     kb::recovery::Language::English)) +
                   (result == kb::bitlocker::kResultDoneWithUnreadable ? "; their places are listed in " + unreadableList
                                                                        : std::string()));
    return ExitStatusFor(result);
}

}  // namespace kb::cli
