/*
 * Loads the library at a fixed build-time path, resolves its entry points into function pointers
 * and forwards each call to them. Main turns strings into a writable, null-terminated argv.
 * Loaded() becomes true only when every symbol has resolved.
 */
#include "disk_library.h"

#include "platform/dynamic_library.h"

namespace {

template <typename Function>
bool Resolve(void* handle, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(kb::platform::ResolveSymbol(handle, name));
    return *function != nullptr;
}

}  // namespace

const char* DiskLibrary::Path()
{
    return KB_DISK_LIBRARY;
}

DiskLibrary::DiskLibrary() : m_handle(kb::platform::LoadLibraryAt(Path()))
{
    // m_main is set only after all six lookups succeed, so a partial load leaves Loaded() false.
    int (*main)(int, char**) = nullptr;
    if (Resolve(m_handle, "get_sizeof_volume", &m_sizeofVolume) &&
        Resolve(m_handle, "get_sizeof_decrypt_data", &m_sizeofDecryptData) && Resolve(m_handle, "stop_run", &m_stopRun) &&
        Resolve(m_handle, "get_return_value", &m_returnValue) && Resolve(m_handle, "set_volume_size", &m_setVolumeSize) &&
        Resolve(m_handle, "main", &main))
        m_main = main;
}

DiskLibrary::~DiskLibrary()
{
    kb::platform::UnloadLibrary(m_handle);
}

int DiskLibrary::Main(const std::vector<std::string>& args) const
{
    // Copied because main takes char*, so the caller's strings stay untouched.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return m_main(static_cast<int>(args.size()), argv.data());
}
