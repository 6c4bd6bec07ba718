#pragma once
#include <string>
#include <vector>

#include "platform/native_file.h"
#include "platform/path_parts.h"

namespace kb::records {

// A regular-file image is written under a hidden name beside its final name,
// ".<name>.partial-XXXXXX", and locked for as long as its run lives. The system drops the lock
// when the run ends in any way, a kill included, so a temporary whose lock is free was left
// behind by a run that is gone.

using platform::FolderOf;
using platform::NameOf;

// A new temporary for finalPath, created and locked. The image is written through `write`;
// `lock` is a second handle that holds the lock, so that `write` can be closed (and its close
// checked) before the rename while the file still counts as live.
struct LockedTemporary {
    std::string path;
    platform::NativeHandle write = platform::kInvalidHandle;
    platform::NativeHandle lock = platform::kInvalidHandle;
};

// False with the last error set when no temporary could be created.
bool CreateLockedTemporary(const std::string& finalPath, LockedTemporary* temporary);

// Removes the temporaries of finalPath whose lock is free, except `own`, with their records
// (see job_record.h), and records whose temporary is gone. False when another live run holds
// one: that run is writing the same output now.
bool SweepTemporaries(const std::string& finalPath, const std::string& own = {});

// Removes the record of a temporary (see job_record.h), and what a save of it cut short left.
void RemoveRecordOf(const std::string& temporaryPath);

// Whether a live run holds a temporary of finalPath, removing nothing.
bool LiveRunWrites(const std::string& finalPath);

// The temporaries of finalPath that runs which are gone left behind, with a record beside them:
// what a killed run leaves, which a later run may take over.
std::vector<std::string> AbandonedTemporaries(const std::string& finalPath);

// Takes over a temporary a run that is gone left: locks it and opens it for writing, without
// changing a byte. False when it is gone, held by a live run, or cannot be opened.
bool AdoptTemporary(const std::string& path, LockedTemporary* temporary);

}  // namespace kb::records
