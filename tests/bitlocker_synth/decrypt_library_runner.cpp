#include "decrypt_library_runner.h"

#include "platform/dynamic_library.h"

#include <memory>
#include <stdexcept>

namespace kb::synth {

namespace {

struct Unload {
    void operator()(void* library) const { platform::UnloadLibrary(library); }
};

template <typename Function>
Function Resolve(void* library, const char* name, const std::string& path)
{
    void* symbol = platform::ResolveSymbol(library, name);
    if (symbol == nullptr)
        throw std::runtime_error(path + " does not export " + name);
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

DecryptRun DecryptLibraryRunner::Run(const std::vector<std::string>& args, std::uint64_t volumeSize) const
{
    std::unique_ptr<void, Unload> library(platform::LoadLibraryAt(m_path.c_str()));
    if (!library)
        throw std::runtime_error("cannot load the decryption library " + m_path);
    const auto entry = Resolve<int (*)(int, char**)>(library.get(), "main", m_path);
    const auto getReturnValue = Resolve<int (*)()>(library.get(), "get_return_value", m_path);
    const auto getSizeofVolume = Resolve<unsigned long long (*)()>(library.get(), "get_sizeof_volume", m_path);
    const auto getSizeofDecryptData = Resolve<unsigned long long (*)()>(library.get(), "get_sizeof_decrypt_data", m_path);
    const auto setVolumeSize = Resolve<void (*)(unsigned long long)>(library.get(), "set_volume_size", m_path);

    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    setVolumeSize(volumeSize);
    DecryptRun run{};
    run.mainResult = entry(static_cast<int>(strings.size()), argv.data());
    run.returnValue = getReturnValue();
    run.volumeBytes = getSizeofVolume();
    run.writtenBytes = getSizeofDecryptData();
    return run;
}

std::vector<std::string> DecryptLibraryRunner::WorkerArguments(const std::string& source, std::uint64_t offset,
                                                               const std::string& recoveryPassword,
                                                               const std::string& output)
{
    return {"disk", "-V", source, "-o", std::to_string(offset), "-p" + recoveryPassword, output};
}

}  // namespace kb::synth
