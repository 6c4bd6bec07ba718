#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_identity.h"
#include "platform/native_file.h"
#include "result_codes.h"

namespace kb::bitlocker {

// Identity of the source, to tell whether an output would overwrite it.
using platform::FileIdentity;

// The read-only source of a volume: an image file, a device or \\.\PHYSICALDRIVE<n>.
class SourceDevice
{
public:
    SourceDevice() = default;
    ~SourceDevice();
    SourceDevice(const SourceDevice&) = delete;
    SourceDevice& operator=(const SourceDevice&) = delete;

    // Opens read-only through the disk namespace. Only a regular file or a block device will
    // do (kResultSourceNotFileOrDevice); kResultSourceUnreadable when it cannot be opened or sized.
    ResultCode Open(const std::string& path);
    std::uint64_t Size() const { return m_size; }
    const FileIdentity& Identity() const { return m_identity; }

    // Reads exactly count bytes at offset; false on an error or when the source ends first.
    // Several threads may read at once.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count);

private:
    platform::NativeHandle m_handle = platform::kInvalidHandle;
    std::uint64_t m_size = 0;
    FileIdentity m_identity;
};

}  // namespace kb::bitlocker
