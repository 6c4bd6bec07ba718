#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kb::synth {

struct DecryptRun {
    int mainResult;
    int returnValue;              // get_return_value after main
    std::uint64_t volumeBytes;    // get_sizeof_volume after main
    std::uint64_t writtenBytes;   // get_sizeof_decrypt_data after main
};

// The decryption library, loaded the way the decryption worker loads it (by full path, RTLD_LOCAL,
// so its `main` stays apart from the caller's) for as long as this object lives. The library is
// never linked into a test program.
class DecryptLibraryRunner
{
public:
    // Throws std::runtime_error when the library or one of its six exports is missing.
    explicit DecryptLibraryRunner(const std::string& libraryPath);

    // One whole run as the worker makes it: set_volume_size, main, then the outcome.
    // args are argv[0..argc).
    DecryptRun Run(const std::vector<std::string>& args, std::uint64_t volumeSize = 0) const;

    // The exports one by one, for tests that call them between or during runs.
    int Main(const std::vector<std::string>& args) const;
    unsigned long long SizeofVolume() const { return m_sizeofVolume(); }
    unsigned long long SizeofDecryptData() const { return m_sizeofDecryptData(); }
    void StopRun() const { m_stopRun(); }
    int ReturnValue() const { return m_returnValue(); }
    void SetVolumeSize(unsigned long long size) const { m_setVolumeSize(size); }

    // "disk" "-V" source "-o" offset, the key arguments, output.
    static std::vector<std::string> Arguments(const std::string& source, std::uint64_t offset,
                                              const std::vector<std::string>& keyArguments, const std::string& output);
    // The vector the worker passes: "disk" "-V" source "-o" offset "-p<password>" output.
    static std::vector<std::string> WorkerArguments(const std::string& source, std::uint64_t offset,
                                                    const std::string& recoveryPassword, const std::string& output);

private:
    struct Unload {
        void operator()(void* library) const;
    };

    std::unique_ptr<void, Unload> m_library;
    int (*m_main)(int, char**);
    unsigned long long (*m_sizeofVolume)();
    unsigned long long (*m_sizeofDecryptData)();
    void (*m_stopRun)();
    int (*m_returnValue)();
    void (*m_setVolumeSize)(unsigned long long);
};

}  // namespace kb::synth
