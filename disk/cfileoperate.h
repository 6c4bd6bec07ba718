#pragma once
#include "base/kb_types.h"
#include "platform/native_file.h"

// Seek origins of CFileOperate::Seek; any other value moves from the start.
enum DiskOrigin {
    DISK_ORIGIN_BEGIN = 1,
    DISK_ORIGIN_END = 2,
    DISK_ORIGIN_CURRENT = 3,
};

// Owner of one open disk or file handle: open, read, write and 64-bit seek.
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
    // The open handle, for reading through a platform::FileSource (positioned reads, no seeking).
    kb::platform::NativeHandle Handle() const { return m_hFile; }

    // Pushes written bytes down to the device; false on failure with the last error set.
    bool Flush();

    static constexpr DWORDLONG kSeekFailed = 4294967295ULL;

protected:
    int* m_pRefCount = nullptr;
    kb::platform::NativeHandle m_hFile;
    long long m_llBaseOffset;
};
