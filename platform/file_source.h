#pragma once
#include "file_identity.h"
#include "native_file.h"
#include "sector_source.h"

#include <memory>
#include <string>

namespace kb::platform {

// Why a file source could not be opened.
enum class SourceOpenError {
    None,
    Unreachable,       // missing, not permitted, or it could not be sized
    NotFileOrDevice,   // a named pipe, a socket, a folder: nothing with sectors to read
};

// A SectorSource over an image file, a block device or \\.\PHYSICALDRIVE<n>, opened read-only.
class FileSource final : public SectorSource
{
public:
    // nullptr with *error set (and the platform's last error) when it cannot be had. The kind is
    // judged before the open, which would wait for a writer on a named pipe.
    static std::unique_ptr<FileSource> Open(const std::string& path, SourceOpenError* error);
    // Reads through a handle its owner keeps open (and closes), leaving its position alone;
    // nullptr when it cannot be sized.
    static std::unique_ptr<FileSource> Borrow(NativeHandle handle);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t Size() const override { return m_size; }
    std::uint32_t SectorSize() const override { return m_sectorSize; }
    ReadResult ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;
    bool SystemReadsAhead() const override { return true; }  // its reads go through the page cache

    const FileIdentity& Identity() const { return m_identity; }
    NativeHandle Handle() const { return m_handle; }

private:
    FileSource() = default;
    bool Measure();  // identity, size and sector size of the handle

    NativeHandle m_handle = kInvalidHandle;
    bool m_owned = true;
    std::uint64_t m_size = 0;
    std::uint32_t m_sectorSize = 512;
    FileIdentity m_identity;
};

}  // namespace kb::platform
