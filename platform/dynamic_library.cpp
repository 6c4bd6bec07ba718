#include "dynamic_library.h"

#include "last_error.h"

#include <cerrno>
#include <dlfcn.h>

namespace kb::platform {

LibraryHandle LoadLibraryAt(const char* fullPath)
{
    // RTLD_LOCAL keeps the library's exports (its `main` among them) out of the global scope.
    LibraryHandle handle = ::dlopen(fullPath, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        SetLastErrorFromErrno(ENOENT);
    return handle;
}

void* ResolveSymbol(LibraryHandle library, const char* name)
{
    if (library == nullptr)
        return nullptr;
    return ::dlsym(library, name);
}

void UnloadLibrary(LibraryHandle library)
{
    if (library != nullptr)
        ::dlclose(library);
}

}  // namespace kb::platform
