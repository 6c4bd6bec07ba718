/*
 * Runs the decrypt command. It parses and checks the options, then chooses between writing a fresh
 * image, continuing a killed run's leftover and retrying the unreadable sectors listed for a
 * finished image. It runs a CDecryptWorker in the background with a progress bar. If the worker
 * refuses to continue a leftover, the same request runs again as a whole decryption. Afterwards
 * the outcome is reported as a JSON line or as text, key notices and failure details are printed,
 * and the worker's result code becomes an exit status. Every check that can end in a usage error
 * runs before any confirmation is asked or anything is written.
 */
#include "bitlocker/disk_library.h"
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
#include "decrypt/cdecryptworker.h"
#include "platform/disk_namespace.h"
#include "platform/file_identity.h"
#include "platform/interrupt_watch.h"
#include "platform/terminal.h"
#include "recovery/leftover_lookup.h"
#include "recovery/key_text.h"
#include "recovery/output_checks.h"
#include "recovery/resume_text.h"
#include "recovery/unreadable_list_summary.h"

#include <chrono>
#include <cstring>


namespace kb::cli {

namespace {

// The output as the library should get it: a name starting with '-' would read as an option.
std::string OutputArgument(const QString& output)
{
    const std::string path = output.toLocal8Bit().toStdString();
    // For example, "-out.img" becomes "./-out.img"; other names pass through unchanged.
    return path.compare(0, 1, "-") == 0 ? "./" + path : path;
}

bool IsBlockDevice(const std::string& path)
{
    std::string resolved;
    kb::platform::FileIdentity identity;
    // A failure to resolve or identify the path gives false, so a path that does not exist yet
    // counts as a file and needs no confirmation.
    return kb::platform::ResolveDevicePath(path.c_str(), &resolved) &&
           kb::platform::IdentifyFile(resolved.c_str(), &identity) && identity.kind == kb::platform::FileKind::BlockDevice;
}

int ExitStatusFor(int result)
{
    // Only kResultDone counts as success. kResultDoneWithUnreadable gets its own status, and every
    // other code, a stop included, counts as a failure.
    if (result == kb::bitlocker::kResultDone)
        return kExitOk;
    return result == kb::bitlocker::kResultDoneWithUnreadable ? kExitUnreadable : kExitFailed;
}

std::string NoteText(kb::recovery::ResumeNote note, const std::vector<std::string>& arguments = {})
{
    // Gives the English text of the note, filled in by FillText from arguments.
    return kb::recovery::FillText(kb::recovery::ResumeNoteText(note)->english, arguments);
}

}  // namespace

int RunDecrypt(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("decrypt"),
                          QStringLiteral("Decrypt a BitLocker volume into a plain image, through the decryption library "
                                         "libdisk.so as the window does. A run that was killed, or whose terminal "
                                         "closed, is continued by the next run for the same OUTPUT; Ctrl-C stops it "
                                         "and leaves no image."));
    command.AddPositional(QStringLiteral("SOURCE"),
                          QStringLiteral("\\\\.\\PHYSICALDRIVE<n>, a block device or an image file holding the volume."));
    AddVolumeOptions(command);
    command.AddOption({{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("The image file to write."),
                       QStringLiteral("OUTPUT")});
    command.AddForceOption(QStringLiteral("Replace an existing OUTPUT file."));
    command.AddOption({QStringLiteral("restart"),
                       QStringLiteral("Write the whole image afresh, not continuing what a killed run for OUTPUT left.")});
    command.AddOption({QStringLiteral("retry-unreadable"),
                       QStringLiteral("Read again only the sectors the finished image OUTPUT lists in OUTPUT.unreadable.txt "
                                      "and patch them in place.")});
    command.AddYesOption();
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    const QCommandLineParser& parser = command.Parser();
    const CommonOptions common = command.Common();

    kb::recovery::DecryptRequest request;
    // An empty value counts the same as no output option.
    if (!parser.isSet(QStringLiteral("output")) || parser.value(QStringLiteral("output")).isEmpty())
        return UsageError("decrypt: -o OUTPUT is needed");
    request.output = OutputArgument(parser.value(QStringLiteral("output")));
    // Refused before anything is asked: no answer, --yes included, makes these right.
    const std::string source = command.Positionals().at(0).toLocal8Bit().toStdString();
    if (kb::recovery::OutputIsOnSourceDisk(source, request.output))
        return UsageError("decrypt: the output " + request.output + " is on the disk of the source " + source +
                          " (the disk, a partition of it, or a device over it); nothing written");
    const bool retry = parser.isSet(QStringLiteral("retry-unreadable"));
    if (retry && parser.isSet(QStringLiteral("restart")))
        return UsageError("decrypt: --retry-unreadable patches a finished image; --restart writes a new one: give one");
    // A retry patches the finished image in place: it must be there, with its list.
    const kb::recovery::UnreadableListSummary listed = kb::recovery::SummariseUnreadableList(request.output);
    if (retry && !kb::recovery::OutputFileExists(request.output))
        return UsageError("decrypt: --retry-unreadable: " + request.output + " is not a finished image file");
    if (retry && !listed.read)
        return UsageError("decrypt: --retry-unreadable: " + listed.path +
                          " is missing or does not read; there is nothing to retry");
    // A retry patches the existing file, so --force is needed only when a new image would replace
    // one.
    if (!retry && kb::recovery::OutputFileExists(request.output) && !common.force)
        return UsageError("decrypt: the output file " + request.output +
                          " exists already; give --force to replace it, or name a new file");
    // A status other than kExitOk from reading the volume options is returned unchanged.
    const int volume = ReadVolumeOptions(command, QStringLiteral("decrypt"), &request);
    if (volume != kExitOk)
        return volume;
    kb::recovery::Leftover leftover;
    if (retry) {
        request.mode = kb::recovery::OutputMode::RetryUnreadable;
    } else if (!parser.isSet(QStringLiteral("restart"))) {
        // Leftovers are looked up only when neither --retry-unreadable nor --restart is given. A
        // leftover that cannot be continued is reported with its note, and the request keeps its
        // mode.
        leftover = kb::recovery::FindLeftover(request.output, request.source, request.offset);
        if (leftover.kind == kb::recovery::LeftoverKind::Resumable)
            request.mode = kb::recovery::OutputMode::Continue;
        else if (leftover.kind != kb::recovery::LeftoverKind::None)
            PrintError(NoteText(kb::recovery::NoteFor(leftover.kind)));
    }
    // Only an output that is a block device asks for confirmation; a refusal returns kExitUsage
    // before anything is written.
    if (IsBlockDevice(request.output) &&
        !ConfirmDiskWrite("Write the decrypted volume over the device " + request.output + ", replacing all it holds?",
                          common.yes))
        return kExitUsage;

    CDecryptWorker worker;
    // The bar is drawn only when --quiet is not given and standard error is a terminal.
    ProgressBar progress(!common.quiet && kb::platform::IsTerminal(kb::platform::StandardStream::Error), "decrypt");
    const auto started = std::chrono::steady_clock::now();
    // A closed terminal is not the user's stop: the run ends as a kill would end it, and the next
    // run for the same output continues it.
    Interrupts().SetOnHangUp([] { std::_Exit(kExitFailed); });
    // The lambda is kept so the same request can run twice; each run clears the progress bar when
    // it ends.
    const auto run = [&] {
        RunInBackground(
            Interrupts(), [&] { worker.RunRequest(request); }, [&] { worker.StopDecrypt(); },
            [&] { progress.Update(worker.GetDecryptSize(), worker.GetVolumeSize()); });
        progress.Clear();
    };
    if (request.mode == kb::recovery::OutputMode::Continue && !common.quiet)
        PrintError(NoteText(kb::recovery::ResumeNote::Resuming, {std::to_string(leftover.DonePercent())}));
    if (retry && !common.quiet)
        PrintError(NoteText(kb::recovery::ResumeNote::Retry, {std::to_string(listed.sectors), listed.path}));
    run();
    // When the worker refuses to continue the leftover, its note is printed and a second run
    // writes the whole image afresh.
    if (request.mode == kb::recovery::OutputMode::Continue && kb::recovery::RefusedToContinue(worker.GetReturnValue())) {
        PrintError(NoteText(kb::recovery::NoteForResult(worker.GetReturnValue(), false)));
        request.mode = kb::recovery::OutputMode::Whole;
        run();
    }
    // The hang-up handler is removed once no run is active.
    Interrupts().SetOnHangUp(nullptr);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const int result = worker.GetReturnValue();
    // This is read after any fallback, so a continuation that was refused and rerun whole is not
    // reported as resumed.
    const bool resumed = request.mode == kb::recovery::OutputMode::Continue;
    const std::uint64_t bytes = worker.GetLastRunDecryptSize();
    const auto milliseconds =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

    // A run that went past unreadable sectors lists them beside the image; its count is reported.
    // A retry that did not finish leaves its list as it was.
    const std::uint64_t unreadableSectors = result == kb::bitlocker::kResultDoneWithUnreadable
                                                ? kb::recovery::SummariseUnreadableList(request.output).sectors
                                            : retry && result != kb::bitlocker::kResultDone ? listed.sectors
                                                                                            : 0;
    // This path appears in the JSON line and in the failure text only when the result is
    // kResultDoneWithUnreadable.
    const std::string unreadableList = kb::records::UnreadableListPath(request.output);
    const kb::recovery::KeyResolution key = worker.GetLastKeyResolution();
    // Both complete outcomes count as finished; the key notices and the key fields of the JSON
    // line depend on this.
    const bool finished = result == kb::bitlocker::kResultDone || result == kb::bitlocker::kResultDoneWithUnreadable;
    // What the user must know about the key: a group corrected, the key file used, the clear key.
    if (finished)
        for (const std::string& notice : kb::recovery::KeyNotices(key, kb::recovery::Language::English))
            PrintError(notice);
    if (common.json) {
        JsonLine line;
        line.Add("result", kb::bitlocker::ResultKind(result));
        // A non-zero system error carried in the result is added as its strerror text.
        if (kb::bitlocker::ResultSystemError(result) != 0)
            line.Add("system_error", std::string(std::strerror(kb::bitlocker::ResultSystemError(result))));
        // resumed_bytes is 0 unless this run continued a leftover.
        line.Add("bytes", bytes).AddMilliseconds("seconds", milliseconds).Add("resumed_bytes", resumed ? leftover.doneBytes : 0);
        if (retry)
            line.Add("retried_sectors", listed.sectors);
        line.Add("unreadable_sectors", unreadableSectors);
        if (result == kb::bitlocker::kResultDoneWithUnreadable)
            line.Add("unreadable_list", unreadableList);
        std::string corrected;
        // Corrected group numbers are joined by commas: groups 2 and 5 give "[2,5]", and no
        // corrections give "[]".
        for (const kb::keys::GroupCorrection& correction : key.corrections)
            corrected += (corrected.empty() ? "" : ",") + std::to_string(correction.group);
        // The key kind is null when the run did not finish or OpenedByName gives no name for how
        // the key was opened.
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
        // Only a plain success prints this line. Whole seconds are cut down, so 2500 ms prints as
        // 2 s.
        PrintLine("decrypted " + std::to_string(bytes) + " bytes into " + request.output + " in " +
                  std::to_string(milliseconds / 1000) + " s");
    }
    // A retry that the worker refused gets the retry form of the note instead of the failure line.
    if (retry && kb::recovery::RefusedToContinue(result))
        PrintError(NoteText(kb::recovery::NoteForResult(result, true)));
    else if (result != kb::bitlocker::kResultDone)
        PrintError(DecryptFailureLine(result, request.source, request.offset, request.output,
                                      worker.GetLastRunVolumeSize(),
                                      kb::recovery::KeyFailureDetail(result, key, request.keyPath,
                                                                     kb::recovery::Language::English)) +
                   (result == kb::bitlocker::kResultDoneWithUnreadable ? "; their places are listed in " + unreadableList
                                                                        : std::string()));
    // The exit status depends only on the final result, so a continuation that fell back to a
    // whole run is judged by that second run.
    return ExitStatusFor(result);
}

}  // namespace kb::cli
