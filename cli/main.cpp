// kestrin-bitlocker-cli: the recovery tool's commands for a shell, a script or a rescue system
// without a display.
#include "build_info.h"
#include "cli/background_run.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "platform/interrupt_watch.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <map>

using namespace kb::cli;

namespace {

struct Command {
    int (*run)(const QStringList&);
    const char* summary;
};

// A function-local static, built on the first call. std::map keeps the names sorted, so the help
// lists the commands in alphabetical order, not in the order written here.
const std::map<QString, Command>& Commands()
{
    static const std::map<QString, Command> commands = {
        {QStringLiteral("disks"), {RunDisks, "list the disks"}},
        {QStringLiteral("list"), {RunList, "list a disk's partitions, BitLocker volumes marked"}},
        {QStringLiteral("scan"), {RunScan, "search a sector range for BitLocker volumes"}},
        {QStringLiteral("info"), {RunInfo, "show a BitLocker volume's description, key IDs and state, without a key"}},
        {QStringLiteral("decrypt"), {RunDecrypt, "decrypt a BitLocker volume into an image file"}},
        {QStringLiteral("mount"), {RunMount, "mount a BitLocker volume read-only, decrypted as it is read"}},
        {QStringLiteral("unmount"), {RunUnmount, "unmount what mount mounted"}},
        {QStringLiteral("backup-mbr"), {RunBackupMbr, "save sector 0 of a disk to a file"}},
        {QStringLiteral("restore-mbr"), {RunRestoreMbr, "write a saved sector 0 back to a disk"}},
        {QStringLiteral("restore"), {RunRestore, "write a found volume into the disk's partition table"}},
    };
    return commands;
}

void PrintProgramHelp()
{
    std::printf("Usage: kestrin-bitlocker-cli [--json] [--quiet] [--yes] COMMAND [ARGUMENTS]\n"
                "       kestrin-bitlocker-cli COMMAND --help\n\n"
                "Commands:\n");
    for (const auto& [name, command] : Commands())
        std::printf("  %-12s %s\n", name.toLocal8Bit().constData(), command.summary);
    std::printf("\nOptions:\n"
                "  --json      JSON Lines on stdout (one object per line)\n"
                "  --quiet     no progress display on stderr\n"
                "  --yes       write to a disk without asking (needed when not on a terminal)\n"
                "  --help      this help\n"
                "  --version   the program's version\n\n"
                "Exit status: 0 success, 1 usage error, 2 the work failed or was stopped,\n"
                "3 finished with unreadable sectors skipped.\n");
}

bool IsGlobalOption(const QString& argument)
{
    // Only these three options may come before a command and are handed on to it; --help and
    // --version are handled in Dispatch itself.
    return argument == QLatin1String("--json") || argument == QLatin1String("--quiet") ||
           argument == QLatin1String("--yes");
}

int Dispatch(const QStringList& arguments)
{
    // Options before the command: the program's own, or common ones handed on to the command.
    QStringList global;
    // Index 0 is the program's name, so reading starts at 1.
    int i = 1;
    // The loop stops at the first argument that does not begin with '-', which is taken as the
    // command. --help or --version written after the command goes to the command's own parser
    // instead.
    for (; i < arguments.size() && arguments[i].startsWith(QLatin1Char('-')); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            PrintProgramHelp();
            return kExitOk;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            std::printf("kestrin-bitlocker-cli %s\n", KB_VERSION);
            return kExitOk;
        }
        if (!IsGlobalOption(argument))
            return UsageError("unknown option '" + argument.toStdString() + "' (see --help)");
        global << argument;
    }
    // Only options were given, or nothing at all after the program's name.
    if (i == arguments.size())
        return UsageError("no command given (see --help)");
    const auto command = Commands().find(arguments[i]);
    if (command == Commands().end())
        return UsageError("unknown command '" + arguments[i].toStdString() + "' (see --help)");
    // Rebuilds the list in the form the commands expect: program, command, the global options,
    // then the rest. For example, "prog --json restore D --yes" becomes "prog restore --json D
    // --yes".
    const QStringList commandArguments = QStringList{arguments[0], arguments[i]} + global + arguments.mid(i + 1);
    return command->second.run(commandArguments);
}

}  // namespace

int main(int argc, char* argv[])
{
    // First, before any thread exists, so that every thread leaves Ctrl-C to the watch.
    kb::platform::InterruptWatch interrupts(kExitFailed);
    // The watch is handed to the commands so that they can react to Ctrl-C.
    SetInterrupts(&interrupts);
    QCoreApplication app(argc, argv);
    // The decryption worker's debug line is for the window's log, not for a shell's stderr.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QCoreApplication::setApplicationName(QStringLiteral("kestrin-bitlocker-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KB_VERSION));
    // QCoreApplication::arguments() is used here rather than argv, so the commands receive QString
    // arguments.
    return Dispatch(QCoreApplication::arguments());
}
