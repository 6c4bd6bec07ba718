#include "disk/cfileoperate.h"

using namespace kb::platform;

CFileOperate::CFileOperate(NativeHandle handle, long long baseOffset)
    : m_hFile(handle), m_llBaseOffset(baseOffset)
{
}

CFileOperate::~CFileOperate() { Close(); }

bool CFileOperate::Open(const char* path, bool readOnly)
{
    Close();
    m_hFile = OpenFile(path, readOnly ? Access::Read : Access::ReadWrite, Disposition::OpenExisting);
    return m_hFile != kInvalidHandle;
}

bool CFileOperate::OpenOrCreate(const char* path)
{
    Close();
    m_hFile = OpenFile(path, Access::ReadWrite, Disposition::OpenAlways);
    return m_hFile != kInvalidHandle;
}

int CFileOperate::Read(void* buffer, int count)
{
    if (count < 0)
        return -1;
    return static_cast<int>(ReadFile(m_hFile, buffer, static_cast<std::size_t>(count)));
}

int CFileOperate::Write(const void* buffer, int count)
{
    if (count < 0)
        return -1;
    return static_cast<int>(WriteFile(m_hFile, buffer, static_cast<std::size_t>(count)));
}

DWORDLONG CFileOperate::Seek(long long distance, int origin)
{
    SeekOrigin from = SeekOrigin::Begin;
    if (origin == DISK_ORIGIN_END)
        from = SeekOrigin::End;
    else if (origin == DISK_ORIGIN_CURRENT)
        from = SeekOrigin::Current;
    std::uint64_t position = 0;
    if (!SeekFile(m_hFile, distance + m_llBaseOffset, from, &position))
        return kSeekFailed;
    return position;
}

bool CFileOperate::IsOpen() const { return m_hFile != kInvalidHandle; }

void CFileOperate::Close()
{
    if (m_hFile == kInvalidHandle)
        return;
    m_pSource.reset();
    if (m_pRefCount != nullptr) {
        if (--*m_pRefCount == 0) {
            delete m_pRefCount;
            m_pRefCount = nullptr;
            CloseFile(m_hFile);
        }
    } else {
        CloseFile(m_hFile);
    }
    m_hFile = kInvalidHandle;
}

FileSource* CFileOperate::Sectors()
{
    if (m_pSource == nullptr && m_hFile != kInvalidHandle)
        m_pSource = FileSource::Borrow(m_hFile);
    return m_pSource.get();
}
