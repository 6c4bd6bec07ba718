#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "result_codes.h"
#include "source_device.h"

namespace kb::bitlocker {

// The decrypted image being written. A regular file is written under a temporary name in
// the same folder (".<name>.partial-XXXXXX") and renamed over the final name only by
// Commit(), so a failed or stopped run leaves no partial image and an existing file of that
// name untouched. A block device or a named pipe is written in place. The source itself is
// refused, and so is any output that would land on the bytes of the volume being read: a
// partition of the source disk over the volume, or a file system that lives there.
class OutputImage
{
public:
    OutputImage() = default;
    ~OutputImage();  // discards whatever was not committed
    OutputImage(const OutputImage&) = delete;
    OutputImage& operator=(const OutputImage&) = delete;

    // The volume occupies [volumeOffset, volumeOffset + size) of the source.
    ResultCode Create(const std::string& path, const FileIdentity& source, std::uint64_t volumeOffset, std::uint64_t size);
    bool Write(const std::uint8_t* data, std::size_t size);
    // Flushes to the device and puts the image under its final name.
    ResultCode Commit();

private:
    void Discard();

    platform::NativeHandle m_handle = platform::kInvalidHandle;
    std::string m_finalPath;
    std::string m_tempPath;  // empty when writing a device or pipe in place
    bool m_isPipe = false;   // pipes cannot be fsync'd
    std::uint64_t m_written = 0;
};

}  // namespace kb::bitlocker
