#pragma once
#include "base/kb_types.h"
#include "platform/file_source.h"
#include "platform/native_file.h"

#include <memory>

// Seek origins of CFileOperate::Seek; any other value moves from the start.
enum DiskOrigin {
    DISK_ORIGIN_BEGIN = 1,
    DISK_ORIGIN_END = 2,
    DISK_ORIGIN_CURRENT = 3,
};

// Owner of one open disk or file handle: open, read, write and 64-bit seek, and the sector source
// over that handle through which the table walks, the listing and the scanner read it.
// Failures are results (false, -1, 4294967295) and leave the platform's last error as the failing
// call set it, so callers can show it.
class CFileOperate
{
public:
    explicit CFileOperate(kb::platform::NativeHandle handle = kb::platform::kInvalidHandle, long long baseOffset = 0);
    virtual ~CFileOperate();

    CFileOperate(const CFileOperate&) = delete;
    CFileOperate& operator=(const CFileOperate&) = delete;

    bool Open(const char* path, bool readOnly);
    bool OpenOrCreate(const char* path);
    int Read(void* buffer, int count);
    int Write(const void* buffer, int count);
    DWORDLONG Seek(long long distance, int origin);
    bool IsOpen() const;
    void Close();

    // The open handle read at absolute byte offsets (the base offset is Seek's alone), made and
    // sized when first asked for and kept until the handle is closed; it leaves the position alone.
    // nullptr when nothing is open, or with the last error set when the handle cannot be sized
    // (a pipe, a folder).
    kb::platform::FileSource* Sectors();

    static constexpr DWORDLONG kSeekFailed = 4294967295ULL;

protected:
    int* m_pRefCount = nullptr;
    kb::platform::NativeHandle m_hFile;
    long long m_llBaseOffset;

private:
    std::unique_ptr<kb::platform::FileSource> m_pSource;  // over m_hFile, which it does not close
};
