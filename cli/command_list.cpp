/*
 * Implements the list command, which reads a disk's partition tables through ListPartitions and
 * prints one row per partition. Each row is either a JSON object or a fixed-width table line. A
 * row gives the partition's place, size, scheme, type, the BitLocker decision, and the type code
 * its results row would get. For partitions judged BitLocker, it also gives the identity read from
 * the volume's metadata. The exit status reflects, in order of checking, a disk that cannot be
 * opened, an unreadable sector 0, a broken extended chain found after printing, and any partition
 * whose first sector could not be read.
 */
#include "cli/command_parser.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_line.h"
#include "cli/messages.h"
#include "cli/type_code_text.h"
#include "cli/volume_identity.h"
#include "recovery/partition_listing.h"

#include <cstdio>

namespace kb::cli {

using namespace kb::recovery;

namespace {

// Mbr, and any value outside the listed cases, falls through to "mbr".
const char* SchemeText(PartitionScheme scheme)
{
    switch (scheme) {
    case PartitionScheme::Gpt: return "gpt";
    case PartitionScheme::None: return "none";
    case PartitionScheme::Mbr: break;
    }
    return "mbr";
}

void PrintPartition(const std::string& disk, const ListedPartition& partition, bool json)
{
    // Row() is called only for listed partitions. Unlisted ones get an empty code and are printed
    // as null or "-".
    const std::string code = partition.listed ? TypeCodeText(partition.Row().type) : std::string();
    // What a BitLocker volume's metadata says it is; nothing is read for other partitions.
    const std::optional<kb::bitlocker::VolumeInfo> identity =
        partition.bitlocker ? VolumeIdentityAt(disk, partition.startSector * kSectorSize) : std::nullopt;
    if (json) {
        JsonLine line;
        line.Add("start_sector", static_cast<std::uint64_t>(partition.startSector))
            .Add("sectors", static_cast<std::uint64_t>(partition.sectors))
            .Add("scheme", std::string(SchemeText(partition.scheme)))
            .Add("type", TypeCodeText(partition.type));
        // null: its first sector could not be read, so whether it is BitLocker is not known.
        if (partition.unreadable)
            line.AddNull("bitlocker");
        else
            line.Add("bitlocker", partition.bitlocker);
        // code is null, not an empty string, when the partition gets no results row.
        if (partition.listed)
            line.Add("code", code);
        else
            line.AddNull("code");
        AddVolumeIdentity(line, identity);
        PrintLine(line.Text());
        return;
    }
    char text[256];
    // The column widths match the header printed by RunList. The description column is appended
    // after this text, and snprintf truncates anything beyond 255 bytes.
    std::snprintf(text, sizeof text, "%-14llu %-14llu %-11s %-6s %-5s %-9s %-4s ",
                  static_cast<unsigned long long>(partition.startSector),
                  static_cast<unsigned long long>(partition.sectors), SizeText(partition.sectors * kSectorSize).c_str(),
                  SchemeText(partition.scheme), TypeCodeText(partition.type).c_str(),
                  partition.unreadable ? "unread" : partition.bitlocker ? "yes" : "no",
                  partition.listed ? code.c_str() : "-");
    PrintLine(text + (partition.bitlocker ? DescriptionColumn(identity) : std::string("-")));
}

}  // namespace

int RunList(const QStringList& arguments)
{
    CommandParser command(QStringLiteral("list"),
                          QStringLiteral("List the partitions of a disk with the listing's BitLocker decision. "
                                         "CODE is the type code the results row gets (- when the partition gets no row)."));
    command.AddPositional(QStringLiteral("DISK"), QStringLiteral("\\\\.\\PHYSICALDRIVE<n>, a block device or an image file."));
    int exitCode = kExitOk;
    if (!command.Parse(arguments, &exitCode))
        return exitCode;
    // Parse has already checked that exactly one positional was given, so index 0 is always DISK.
    const std::string disk = command.Positionals().at(0).toLocal8Bit().toStdString();
    const bool json = command.Common().json;

    const PartitionListing listing = ListPartitions(disk);
    if (!listing.opened)
        return CannotOpen(disk, listing.errorNumber);
    if (!listing.tables.read)
        return Failure("cannot read sector 0 (the MBR) of " + disk + "; no partition is listed");
    // Sector 0 being a volume's boot sector is a warning only, and the single volume is still
    // listed.
    if (!listing.partitions.empty() && listing.partitions.front().scheme == PartitionScheme::None)
        PrintError(disk + ": sector 0 is a volume's boot sector, not a partition table: the whole of it is one volume");
    if (!json)
        PrintLine("START_SECTOR   SECTORS        SIZE        SCHEME TYPE  BITLOCKER CODE DESCRIPTION");
    // unread gathers whether any partition's first sector failed, so the exit status can report it
    // once all rows are printed.
    bool unread = false;
    for (const ListedPartition& partition : listing.partitions) {
        PrintPartition(disk, partition, json);
        unread = unread || partition.unreadable;
    }
    // This is checked after the rows are printed, so a broken chain fails even if some partitions
    // were shown, and it outranks the unreadable status.
    if (listing.walkResult == 0)
        return Failure(disk + ": an extended partition's chain of tables is broken; no partition is listed");
    if (unread) {
        PrintError(disk + ": the first sector of a partition could not be read; whether it is BitLocker is not known");
        return kExitUnreadable;
    }
    return kExitOk;
}

}  // namespace kb::cli
