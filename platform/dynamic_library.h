#pragma once

namespace kb::platform {

using LibraryHandle = void*;

// Loads a shared library by its full path; null on failure.
LibraryHandle LoadLibraryAt(const char* fullPath);

// The address of an exported symbol, or null when the library does not export it.
void* ResolveSymbol(LibraryHandle library, const char* name);

void UnloadLibrary(LibraryHandle library);

// File name of the decryption library on this platform.
constexpr const char* kDecryptLibraryName = "libdisk.so";

}  // namespace kb::platform
