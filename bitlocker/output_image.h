#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "records/job_record.h"
#include "disk_library.h"
#include "records/output_temporaries.h"
#include "source_device.h"

namespace kb::bitlocker {

// Large sequential transfers; a multiple of every sector size.
constexpr std::size_t kTransferSize = 8u << 20;

// The decrypted image being written. A regular file is written under a locked temporary name
// in the same folder (see output_temporaries.h) and renamed over the final name only by
// Commit(), so a failed or stopped run leaves no partial image and an existing file of that
// name untouched; temporaries that killed runs left behind are removed, and a second run for
// the same name while one is live is refused. A block device or a named pipe is written in
// place. Nothing of the source's disk may be the output, by any path the system shows (see
// platform/source_family.h): the source file or device, its whole disk, any partition of that
// disk, a device stacked on or under them, a loop device over any of these or the file behind a
// loop source; nor a file in a file system that lives inside the volume.
//
// A regular file's run keeps a record beside its temporary (see job_record.h), so that a run that
// was killed can be taken over by the next one (Adopt) instead of being thrown away.
//
// Results are the library's result codes; an output failure that a system call reported carries
// its error number (see WithSystemError in result_codes.h).
class OutputImage
{
public:
    OutputImage() = default;
    ~OutputImage();  // discards whatever was not committed
    OutputImage(const OutputImage&) = delete;
    OutputImage& operator=(const OutputImage&) = delete;

    // What can be told of an output before the source is even opened: a name its folder cannot
    // take, and another live run writing the same name. Removes nothing: a killed run's leftover
    // stays until a run that will not take it over creates its own output.
    static int CheckBeforeRun(const std::string& path);

    // The volume occupies [volumeOffset, volumeOffset + size) of the source. A file's folder must
    // have size bytes free (kResultOutputNoSpace), a device must hold them.
    int Create(const std::string& path, const FileIdentity& source, std::uint64_t volumeOffset, std::uint64_t size);
    // Writes on in a killed run's temporary, which records::AdoptTemporary() has taken over; it becomes
    // the output's temporary, as if Create() had made it.
    void Adopt(const std::string& path, const records::LockedTemporary& temporary);
    // Opens a finished image file to write parts of it in place, locked against other runs: it
    // must be a regular file of `size` bytes off the source's disk.
    int OpenInPlace(const std::string& path, const FileIdentity& source, std::uint64_t size);
    // Appends size bytes. Memory, position and size aligned to platform::kDirectAlignment go to
    // the device directly, past the page cache, where the file system or device takes direct
    // writes; anything else (the image's tail), and everything where they are refused, through
    // the page cache.
    // False with SystemError() set.
    bool Write(const std::uint8_t* data, std::size_t size);
    // Write() at a byte offset of the image.
    bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
    // Flushes what was written so far and then saves the record beside the temporary, so that
    // the record never claims bytes a power loss could take back. Only for a file's temporary.
    bool SaveRecord(const records::JobRecord& record);
    // Flushes to the device and puts the image under its final name.
    int Commit();

    // The system's error number of the write that failed.
    int SystemError() const { return m_systemError; }

    const std::string& FinalPath() const { return m_finalPath; }
    bool IsFile() const { return !m_tempPath.empty(); }  // written aside and renamed; before Commit()

private:
    // Resolves the output's name into m_finalPath and identifies what is there now (*missing: 0,
    // or the error that said nothing is). Anything of the source's family is refused.
    int NameOutput(const std::string& path, const FileIdentity& source, FileIdentity* existing, int* missing);
    int CreateDeviceOrPipe(const FileIdentity& existing, std::uint64_t size);
    bool WriteAll(const std::uint8_t* data, std::size_t size);
    void StopDirectWrites();
    void Discard();

    platform::NativeHandle m_handle = platform::kInvalidHandle;
    platform::NativeHandle m_lockHandle = platform::kInvalidHandle;  // holds the temporary's lock
    std::string m_finalPath;
    std::string m_tempPath;  // empty when writing a device or pipe in place
    bool m_isPipe = false;   // pipes cannot be fsync'd
    bool m_direct = false;   // the handle writes past the page cache
    std::uint64_t m_written = 0;
    int m_systemError = 0;
};

}  // namespace kb::bitlocker
