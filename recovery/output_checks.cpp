/*
 * Looks at a decryption's output through the disk namespace before a run. It checks whether the
 * output lies on the source's disk family, whether it is an existing regular file, and how much
 * room it offers.
 */
#include "recovery/output_checks.h"

#include "platform/disk_namespace.h"
#include "platform/disk_queries.h"
#include "platform/file_identity.h"
#include "platform/native_file.h"
#include "platform/output_file.h"
#include "platform/path_parts.h"
#include "platform/source_family.h"

namespace kb::recovery {

namespace {

using namespace kb::platform;

// The identity of what a path names now, through the disk namespace.
bool Identify(const std::string& path, std::string* resolved, FileIdentity* identity)
{
    // Short-circuits: when the path does not resolve, IdentifyFile is not called.
    return ResolveDevicePath(path.c_str(), resolved) && IdentifyFile(resolved->c_str(), identity);
}

}  // namespace

bool OutputIsOnSourceDisk(const std::string& source, const std::string& output)
{
    std::string resolvedSource, resolvedOutput;
    FileIdentity sourceIdentity, outputIdentity;
    return Identify(source, &resolvedSource, &sourceIdentity) && Identify(output, &resolvedOutput, &outputIdentity) &&
           SourceFamily::Of(sourceIdentity).Includes(outputIdentity);
}

bool OutputFileExists(const std::string& output)
{
    std::string resolved;
    FileIdentity identity;
    return Identify(output, &resolved, &identity) && identity.kind == FileKind::Regular;
}

OutputRoom RoomFor(const std::string& output)
{
    OutputRoom room;
    std::string resolved;
    FileIdentity identity;
    // A block-device output is measured by its geometry. Anything else, including a path that does
    // not exist yet, is measured by the free space of its folder.
    if (Identify(output, &resolved, &identity) && identity.kind == FileKind::BlockDevice) {
        room.place = resolved;
        room.device = true;
        const NativeHandle handle = OpenFile(resolved.c_str(), Access::QueryOnly, Disposition::OpenExisting);
        DiskGeometry geometry;
        room.known = handle != kInvalidHandle && QueryDiskGeometry(handle, &geometry);
        room.bytes = geometry.cylinders * 512;
        CloseFile(handle);
        return room;
    }
    // When no resolved path came back, the folder is taken from the path as given.
    if (resolved.empty())
        resolved = output;
    room.place = FolderOf(resolved);
    room.known = FreeSpaceIn(room.place.c_str(), &room.bytes);
    return room;
}

}  // namespace kb::recovery
