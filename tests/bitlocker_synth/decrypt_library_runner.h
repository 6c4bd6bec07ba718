#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kb::synth {

struct DecryptRun {
    int mainResult;
    int returnValue;              // get_return_value after main
    std::uint64_t volumeBytes;    // get_sizeof_volume after main
    std::uint64_t writtenBytes;   // get_sizeof_decrypt_data after main
};

// Drives the decryption library through its exports the way the decryption worker does: load
// it (RTLD_LOCAL, so its `main` stays apart from the caller's), set_volume_size, main, read the
// outcome, unload. The library is never linked into a test program.
class DecryptLibraryRunner
{
public:
    explicit DecryptLibraryRunner(std::string libraryPath) : m_path(std::move(libraryPath)) {}

    // args are argv[0..argc); throws std::runtime_error when the library or an export is missing.
    DecryptRun Run(const std::vector<std::string>& args, std::uint64_t volumeSize = 0) const;

    // The vector the worker passes: "disk" "-V" source "-o" offset "-p<password>" output.
    static std::vector<std::string> WorkerArguments(const std::string& source, std::uint64_t offset,
                                                    const std::string& recoveryPassword, const std::string& output);

private:
    std::string m_path;
};

}  // namespace kb::synth
