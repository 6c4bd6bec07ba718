/*
 * Loads the decryption library at construction and resolves its six exports, throwing if the load
 * or any lookup fails. The unique_ptr with Unload unloads the library when the runner is
 * destroyed, so the function pointers are valid only while the runner lives. Run calls
 * SetVolumeSize, then Main, then the getters in a fixed order; Main turns a string vector into a
 * mutable argv. The static builders produce argument vectors either directly or through
 * kb::recovery::LibraryArguments.
 */
#include "decrypt_library_runner.h"

#include "platform/dynamic_library.h"
#include "recovery/library_arguments.h"

#include <stdexcept>

namespace kb::synth {

namespace {

// The cast is unchecked, so Function must match the real signature of the export.
template <typename Function>
Function Resolve(void* library, const char* name, const std::string& path)
{
    void* symbol = platform::ResolveSymbol(library, name);
    if (symbol == nullptr)
        throw std::runtime_error(path + " does not export " + name);
    return reinterpret_cast<Function>(symbol);
}

void* LoadOrThrow(const std::string& path)
{
    void* library = platform::LoadLibraryAt(path.c_str());
    if (library == nullptr)
        throw std::runtime_error("cannot load the decryption library " + path);
    return library;
}

}  // namespace

void DecryptLibraryRunner::Unload::operator()(void* library) const
{
    platform::UnloadLibrary(library);
}

// Members are initialised in declaration order, m_library first, so every Resolve sees a loaded
// handle. If a later Resolve throws, the already-built m_library still unloads the library.
DecryptLibraryRunner::DecryptLibraryRunner(const std::string& libraryPath)
    : m_library(LoadOrThrow(libraryPath)),
      m_main(Resolve<int (*)(int, char**)>(m_library.get(), "main", libraryPath)),
      m_sizeofVolume(Resolve<unsigned long long (*)()>(m_library.get(), "get_sizeof_volume", libraryPath)),
      m_sizeofDecryptData(Resolve<unsigned long long (*)()>(m_library.get(), "get_sizeof_decrypt_data", libraryPath)),
      m_stopRun(Resolve<void (*)()>(m_library.get(), "stop_run", libraryPath)),
      m_returnValue(Resolve<int (*)()>(m_library.get(), "get_return_value", libraryPath)),
      m_setVolumeSize(Resolve<void (*)(unsigned long long)>(m_library.get(), "set_volume_size", libraryPath))
{
}

int DecryptLibraryRunner::Main(const std::vector<std::string>& args) const
{
    // Works on a copy because main takes char*; the copy keeps the argv pointers valid and
    // writable for the whole call.
    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return m_main(static_cast<int>(strings.size()), argv.data());
}

DecryptRun DecryptLibraryRunner::Run(const std::vector<std::string>& args, std::uint64_t volumeSize) const
{
    // The size must be set before main runs; the default of 0 is passed through as is.
    SetVolumeSize(volumeSize);
    DecryptRun run{};
    run.mainResult = Main(args);
    // The getters are read only after main has returned, so they reflect this run.
    run.returnValue = ReturnValue();
    run.volumeBytes = SizeofVolume();
    run.writtenBytes = SizeofDecryptData();
    return run;
}

std::vector<std::string> DecryptLibraryRunner::Arguments(const std::string& source, std::uint64_t offset,
                                                         const std::vector<std::string>& keyArguments,
                                                         const std::string& output)
{
    std::vector<std::string> args = {"disk", "-V", source, "-o", std::to_string(offset)};
    args.insert(args.end(), keyArguments.begin(), keyArguments.end());
    args.push_back(output);
    return args;
}

std::vector<std::string> DecryptLibraryRunner::WorkerArguments(const std::string& source, std::uint64_t offset,
                                                               const std::string& recoveryPassword,
                                                               const std::string& output)
{
    // The request names a recovery-password credential; LibraryArguments turns it into the
    // worker's strings.
    kb::recovery::DecryptRequest request;
    request.source = source;
    request.output = output;
    request.offset = offset;
    request.credential = kb::recovery::CredentialKind::RecoveryPassword;
    request.secret = recoveryPassword;
    return kb::recovery::LibraryArguments(request).Strings();
}

}  // namespace kb::synth
