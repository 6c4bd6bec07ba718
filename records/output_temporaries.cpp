#include "records/output_temporaries.h"

#include "records/job_record.h"

#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/output_file.h"

namespace kb::records {

namespace {

using platform::FileIdentity;
using platform::kInvalidHandle;
using platform::LockOutcome;
using platform::NativeHandle;

// Cut so that the temporary name stays within NAME_MAX (255) whatever the final name.
constexpr std::size_t kNameKept = 200;
constexpr std::size_t kUniqueLetters = 6;  // the "XXXXXX" a unique name fills in
// Another run's sweep may hold a fresh temporary's lock for a moment, or remove it just before
// its creator locked it; a new name then does.
constexpr int kCreateAttempts = 4;

std::string TemporaryPrefix(const std::string& finalPath)
{
    return "." + NameOf(finalPath).substr(0, kNameKept) + ".partial-";
}

// True when path still names the file the handle has open (nobody removed or replaced it).
bool StillNames(const std::string& path, NativeHandle handle)
{
    FileIdentity named, open;
    return platform::IdentifyFile(path.c_str(), &named) && platform::IdentifyOpenFile(handle, &open) &&
           named.device == open.device && named.inode == open.inode;
}

// Removes a temporary whose run is gone (with its record when `remove`); false when a live run
// holds it.
bool Abandoned(const std::string& path, bool remove)
{
    const NativeHandle handle = platform::OpenRegularFileToLock(path.c_str());
    if (handle == kInvalidHandle)
        return true;  // gone already, or not a file a run of ours made
    const LockOutcome outcome = platform::TryLockFile(handle);
    if (remove && outcome == LockOutcome::Locked && StillNames(path, handle)) {
        platform::RemoveFile(path.c_str());
        RemoveRecordOf(path);
    }
    platform::CloseFile(handle);
    return outcome != LockOutcome::HeldElsewhere;
}

// The temporaries of finalPath in its folder, and the records whose temporary is gone.
void ListTemporaries(const std::string& finalPath, std::vector<std::string>* temporaries,
                     std::vector<std::string>* orphanRecords)
{
    const std::string folder = FolderOf(finalPath);
    const std::string prefix = TemporaryPrefix(finalPath);
    const std::size_t length = prefix.size() + kUniqueLetters;
    const std::vector<std::string> names = platform::NamesInFolder(folder.c_str());
    for (const std::string& name : names) {
        if (name.size() < length || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder + "/" + name;
        if (name.size() == length) {
            temporaries->push_back(path);
            continue;
        }
        const std::string temporary = path.substr(0, folder.size() + 1 + length);
        const bool isRecord = path == RecordPathOf(temporary) || path == RecordPathOf(temporary) + ".partial";
        FileIdentity identity;
        if (isRecord && !platform::IdentifyFile(temporary.c_str(), &identity))
            orphanRecords->push_back(path);
    }
}

}  // namespace

void RemoveRecordOf(const std::string& temporaryPath)
{
    const std::string record = RecordPathOf(temporaryPath);
    platform::RemoveFile(record.c_str());
    platform::RemoveFile((record + ".partial").c_str());  // a save cut short
}

bool CreateLockedTemporary(const std::string& finalPath, LockedTemporary* temporary)
{
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string path = FolderOf(finalPath) + "/" + TemporaryPrefix(finalPath) + std::string(kUniqueLetters, 'X');
        const NativeHandle write = platform::CreateUniqueFile(&path);
        if (write == kInvalidHandle)
            return false;
        const NativeHandle lock = platform::OpenRegularFileToLock(path.c_str());
        if (lock != kInvalidHandle && platform::TryLockFile(lock) == LockOutcome::Locked && StillNames(path, lock)) {
            *temporary = LockedTemporary{path, write, lock};
            return true;
        }
        if (StillNames(path, write))
            platform::RemoveFile(path.c_str());
        platform::CloseFile(lock);
        platform::CloseFile(write);
    }
    return false;
}

bool SweepTemporaries(const std::string& finalPath, const std::string& own)
{
    std::vector<std::string> temporaries, orphanRecords;
    ListTemporaries(finalPath, &temporaries, &orphanRecords);
    bool noLiveRun = true;
    for (const std::string& path : temporaries)
        if (path != own && !Abandoned(path, true))
            noLiveRun = false;
    for (const std::string& path : orphanRecords)
        platform::RemoveFile(path.c_str());
    return noLiveRun;
}

bool LiveRunWrites(const std::string& finalPath)
{
    std::vector<std::string> temporaries, orphanRecords;
    ListTemporaries(finalPath, &temporaries, &orphanRecords);
    for (const std::string& path : temporaries)
        if (!Abandoned(path, false))
            return true;
    return false;
}

std::vector<std::string> AbandonedTemporaries(const std::string& finalPath)
{
    std::vector<std::string> temporaries, orphanRecords, abandoned;
    ListTemporaries(finalPath, &temporaries, &orphanRecords);
    FileIdentity record;
    for (const std::string& path : temporaries)
        if (platform::IdentifyFile(RecordPathOf(path).c_str(), &record) && Abandoned(path, false))
            abandoned.push_back(path);
    return abandoned;
}

bool AdoptTemporary(const std::string& path, LockedTemporary* temporary)
{
    const NativeHandle lock = platform::OpenRegularFileToLock(path.c_str());
    if (lock == kInvalidHandle)
        return false;
    if (platform::TryLockFile(lock) == LockOutcome::Locked && StillNames(path, lock)) {
        const NativeHandle write =
            platform::OpenFile(path.c_str(), platform::Access::ReadWrite, platform::Disposition::OpenExisting);
        if (write != kInvalidHandle && StillNames(path, write)) {
            *temporary = LockedTemporary{path, write, lock};
            return true;
        }
        platform::CloseFile(write);
    }
    platform::CloseFile(lock);
    return false;
}

}  // namespace kb::records
