// Decryption throughput of libdisk.so beside the copy speed of the same machine, measured in the
// same run on the same cached source: writes a large synthetic volume, reads it once so it sits
// in the page cache, then times (a) a plain large-block copy of its bytes to a file and (b) the
// library's `main` decrypting it, and prints both and their ratio. It checks the decrypted image
// against the writer's expected SHA-256, and fails only on a wrong or failed decryption.
//
// Usage: decrypt_bench [--size-mib N] [--dir FOLDER]   (defaults: 1024 MiB, the temp folder;
// the files go to a fresh folder inside it, removed afterwards)
//
// decrypt_bench --make-volume FILE --method xts|cbc-elephant [--size-mib N] only writes a synthetic
// AES-128 volume for another program to decrypt (bench/run.sh times the command-line program on
// it) and prints its recovery password, the size and the SHA-256 of its correct decryption.
#include "bitlocker/key_stretch.h"
#include "tests/bitlocker_synth/decrypt_library_runner.h"
#include "tests/bitlocker_synth/fve_crypto.h"
#include "tests/bitlocker_synth/fve_method.h"
#include "tests/bitlocker_synth/hex_text.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kb::synth;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBlockBytes = 8u << 20;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class Fd
{
public:
    Fd(const std::string& path, int flags) : m_fd(::open(path.c_str(), flags | O_CLOEXEC, 0644))
    {
        if (m_fd < 0)
            throw std::runtime_error("cannot open " + path);
    }
    ~Fd() { ::close(m_fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads size bytes from path at offset in large blocks, handing each block to consume.
template <typename Consume>
void ReadBlocks(const std::string& path, std::uint64_t offset, std::uint64_t size, Consume consume)
{
    Fd in(path, O_RDONLY);
    std::vector<std::uint8_t> block(kBlockBytes);
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
        const ssize_t n = ::pread(in.Get(), block.data(), want, static_cast<off_t>(offset + done));
        if (n <= 0)
            throw std::runtime_error("read failed on " + path);
        consume(block.data(), static_cast<std::size_t>(n));
        done += static_cast<std::uint64_t>(n);
    }
}

// The baseline: the same number of bytes copied with large blocks to a new file, synced, as a
// decryption that writes its image durably must do.
double TimeCopy(const std::string& source, std::uint64_t size, const std::string& target)
{
    const Clock::time_point start = Clock::now();
    {
        Fd out(target, O_WRONLY | O_CREAT | O_TRUNC);
        ReadBlocks(source, 0, size, [&](const std::uint8_t* data, std::size_t n) {
            for (std::size_t written = 0; written < n;) {
                const ssize_t w = ::write(out.Get(), data + written, n - written);
                if (w <= 0)
                    throw std::runtime_error("write failed on " + target);
                written += static_cast<std::size_t>(w);
            }
        });
        ::fsync(out.Get());
    }
    const double seconds = SecondsSince(start);
    std::filesystem::remove(target);
    return seconds;
}

Key256 FileSha256(const std::string& path, std::uint64_t size)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    ReadBlocks(path, 0, size, [&](const std::uint8_t* data, std::size_t n) { EVP_DigestUpdate(ctx, data, n); });
    Key256 digest;
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest.data(), &length);
    EVP_MD_CTX_free(ctx);
    return digest;
}

double MiBPerSecond(std::uint64_t bytes, double seconds) { return bytes / 1048576.0 / seconds; }

// One method: returns false when the decryption failed or its image is wrong.
bool BenchMethod(std::uint16_t method, std::uint64_t size, const ScratchFolder& dir)
{
    const std::string volumePath = dir / "volume.img";
    const std::string outputPath = dir / "decrypted.img";
    const std::string password = MakeRecoveryPassword(method);
    SyntheticVolumeSettings settings;
    settings.method = method;
    settings.volumeSize = size;
    settings.protectors = {Protector::Recovery(password)};
    settings.seed = method;

    std::printf("%-22s writing a %llu MiB volume...\n", LookupMethod(method).name,
                static_cast<unsigned long long>(size >> 20));
    std::fflush(stdout);
    const SyntheticVolume volume = WriteSyntheticVolume(settings, volumePath);
    // Flushed first, so that its write-back does not slow whichever run comes next.
    ::fsync(Fd(volumePath, O_RDONLY).Get());
    ReadBlocks(volumePath, 0, size, [](const std::uint8_t*, std::size_t) {});  // into the page cache

    // The copy runs before and after the decryption and the faster one is the baseline, so that
    // noise from other work on the machine does not flatter the decryption.
    const double copyBefore = TimeCopy(volumePath, size, outputPath);
    const Clock::time_point start = Clock::now();
    const DecryptRun run =
        DecryptLibraryRunner(KB_DECRYPT_LIBRARY).Run(DecryptLibraryRunner::WorkerArguments(volumePath, 0, password, outputPath));
    const double decryptSeconds = SecondsSince(start);

    const bool done = run.returnValue == 0;
    const bool match = done && FileSha256(outputPath, volume.expectedSize) == volume.expectedSha256 &&
                       std::filesystem::file_size(outputPath) == volume.expectedSize;
    std::filesystem::remove(outputPath);
    const double copySeconds = std::min(copyBefore, TimeCopy(volumePath, size, outputPath));
    std::printf("%-22s copy %8.1f MiB/s   decrypt %8.1f MiB/s   decrypt/copy %5.2f   %s\n", LookupMethod(method).name,
                MiBPerSecond(size, copySeconds), MiBPerSecond(size, decryptSeconds), copySeconds / decryptSeconds,
                !done ? ("FAILED, code " + std::to_string(run.returnValue)).c_str() : match ? "image MATCH" : "image DIFF");
    std::filesystem::remove(volumePath);
    return match;
}

// The volume alone, flushed, with what a decryption of it must give on stdout as key=value lines.
int MakeVolume(const std::string& path, const std::string& methodName, std::uint64_t size)
{
    const std::uint16_t method = methodName == "xts" ? 0x8004 : methodName == "cbc-elephant" ? 0x8000 : 0;
    if (method == 0) {
        std::fprintf(stderr, "--method must be xts or cbc-elephant\n");
        return 2;
    }
    SyntheticVolumeSettings settings;
    settings.method = method;
    settings.volumeSize = size;
    const std::string password = MakeRecoveryPassword(method);
    settings.protectors = {Protector::Recovery(password)};
    settings.seed = method;
    const SyntheticVolume volume = WriteSyntheticVolume(settings, path);
    ::fsync(Fd(path, O_RDONLY).Get());
    std::printf("password=%s\nsize=%llu\nsha256=%s\n", password.c_str(),
                static_cast<unsigned long long>(volume.expectedSize),
                HexText(volume.expectedSha256.data(), volume.expectedSha256.size()).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t sizeMiB = 1024;
    std::string parent, volumePath, methodName;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--size-mib") == 0)
            sizeMiB = std::stoull(argv[i + 1]);
        else if (std::strcmp(argv[i], "--dir") == 0)
            parent = argv[i + 1];
        else if (std::strcmp(argv[i], "--make-volume") == 0)
            volumePath = argv[i + 1];
        else if (std::strcmp(argv[i], "--method") == 0)
            methodName = argv[i + 1];
    }
    if (sizeMiB < 16 || sizeMiB % 4 != 0) {
        std::fprintf(stderr, "--size-mib must be a multiple of 4, at least 16\n");
        return 2;
    }
    if (!volumePath.empty()) {
        try {
            return MakeVolume(volumePath, methodName, sizeMiB << 20);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "decrypt_bench: %s\n", e.what());
            return 2;
        }
    }

    // The library's run includes one key stretch; time the library's own to show its share.
    const Clock::time_point stretchStart = Clock::now();
    const std::uint8_t salt[16] = {};
    kb::bitlocker::StretchKey(kb::bitlocker::SecretBytes(32), salt);
    std::printf("recovery-password key stretch (library, 1,048,576 SHA-256 rounds): %.2f s, included in each decrypt time\n",
                SecondsSince(stretchStart));

    try {
        const ScratchFolder dir(parent);
        bool allMatch = true;
        for (std::uint16_t method : {std::uint16_t{0x8004}, std::uint16_t{0x8000}})
            allMatch = BenchMethod(method, sizeMiB << 20, dir) && allMatch;
        return allMatch ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "decrypt_bench: %s\n", e.what());
        return 2;
    }
}
