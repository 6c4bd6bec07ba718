/*
 * File helpers for the volume tests: a SHA-256 accumulator built on OpenSSL that returns hex text,
 * whole-file hashing, size lookup, reads and writes at an offset, text input and output, and
 * truncation. Reads report failure through short or empty results. Writes and truncation throw, so
 * damage a test means to apply cannot quietly fail to happen.
 */
#include "volume_files.h"

#include "tests/bitlocker_synth/hex_text.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

Sha256Text::Sha256Text() : m_ctx(EVP_MD_CTX_new())
{
    // A constructor that throws never reaches the destructor, so the context is freed here;
    // EVP_MD_CTX_free accepts null.
    if (m_ctx == nullptr || EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_ctx);
        throw std::runtime_error("cannot start SHA-256");
    }
}

Sha256Text::~Sha256Text()
{
    EVP_MD_CTX_free(m_ctx);
}

void Sha256Text::Update(const void* data, std::size_t size)
{
    EVP_DigestUpdate(m_ctx, data, size);
}

std::string Sha256Text::Finish()
{
    // OpenSSL sets the length: 32 bytes for SHA-256, which gives 64 hex characters.
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_ctx, digest, &length);
    return kb::synth::HexText(digest, length);
}

std::string FileSha256(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    Sha256Text sha;
    std::vector<char> buffer(1 << 20);
    // The last read stops at end of file and sets failbit, but gcount still holds the partial
    // count, so the tail is hashed before the loop ends.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return sha.Finish();
}

std::uint64_t FileSize(const std::string& path)
{
    struct stat st {};
    // A file that cannot be stat'ed reports size 0, the same as an empty file.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uint64_t offset, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    if (fd >= 0)
        ::close(fd);
    // pread may return fewer bytes than asked near the end of the file, so the vector is cut to
    // what was read, and to empty when the open or the read fails.
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
}

void WriteFileBytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (fd >= 0)
        ::close(fd);
    if (n != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write " + path);
}

void WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TruncateFile(const std::string& path, std::uint64_t size)
{
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot truncate " + path);
}
