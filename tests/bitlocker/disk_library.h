#pragma once
#include <string>
#include <vector>

// libdisk.so loaded the way the program loads it (RTLD_LOCAL, by full path), so that its
// exported `main` never meets the test program's own.
class DiskLibrary
{
public:
    DiskLibrary();
    ~DiskLibrary();
    DiskLibrary(const DiskLibrary&) = delete;
    DiskLibrary& operator=(const DiskLibrary&) = delete;

    bool Loaded() const { return m_main != nullptr; }
    static const char* Path();

    // Calls main with argv = args plus a terminating null entry.
    int Main(const std::vector<std::string>& args) const;
    unsigned long long SizeofVolume() const { return m_sizeofVolume(); }
    unsigned long long SizeofDecryptData() const { return m_sizeofDecryptData(); }
    void StopRun() const { m_stopRun(); }
    int ReturnValue() const { return m_returnValue(); }
    void SetVolumeSize(unsigned long long size) const { m_setVolumeSize(size); }

private:
    void* m_handle = nullptr;
    int (*m_main)(int, char**) = nullptr;
    unsigned long long (*m_sizeofVolume)() = nullptr;
    unsigned long long (*m_sizeofDecryptData)() = nullptr;
    void (*m_stopRun)() = nullptr;
    int (*m_returnValue)() = nullptr;
    void (*m_setVolumeSize)(unsigned long long) = nullptr;
};
