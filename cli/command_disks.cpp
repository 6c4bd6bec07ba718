/*
 * Runs the disks command. It enumerates the disks, opening, measuring and describing each, and
 * prints one line per disk. The output is either a fixed-width table under a header or one JSON
 * object per disk with index, name, description and size.
 */
#include "cli/command_parser.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/type_code_text.h"
#include "recovery/disk_enumeration.h"

#include <cstdio>

namespace kb::cli {

int RunDisks(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("disks"),
                          QStringLiteral("List the disks the window lists: \\\\.\\PHYSICALDRIVE0, 1, ... "
                                         "(the files PHYSICALDRIVE<n> of the folder KESTRIN_DISKS names, when it is set)."));
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    const bool json = command.Common().json;

    using namespace kb::recovery;
    const std::vector<DiskEntry> disks = EnumerateDisks(DiskListRule::OpenMeasureDescribe);
    // The header is printed even when no disk is found.
    if (!json)
        PrintLine("INDEX  NAME                   SIZE        DESCRIPTION");
    for (const DiskEntry& disk : disks) {
        // The size is the sector count times kSectorSize, one fixed sector size for every disk.
        const DWORDLONG bytes = disk.sectors * kSectorSize;
        if (json) {
            PrintLine(JsonLine()
                          .Add("index", static_cast<std::uint64_t>(disk.number))
                          .Add("name", disk.path)
                          .Add("description", disk.description)
                          .Add("size_bytes", static_cast<std::uint64_t>(bytes))
                          .Text());
        } else {
            char line[512];
            // Fields are padded to the header's columns; snprintf cuts a line longer than 511
            // characters.
            std::snprintf(line, sizeof line, "%-6u %-22s %-11s %s", disk.number, disk.path.c_str(), SizeText(bytes).c_str(),
                          disk.description.c_str());
            PrintLine(line);
        }
    }
    return kExitOk;
}

}  // namespace kb::cli
