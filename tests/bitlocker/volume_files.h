#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef struct evp_md_ctx_st EVP_MD_CTX;

// SHA-256 of bytes given piece by piece, as lowercase hex.
class Sha256Text
{
public:
    Sha256Text();
    ~Sha256Text();
    Sha256Text(const Sha256Text&) = delete;
    Sha256Text& operator=(const Sha256Text&) = delete;

    void Update(const void* data, std::size_t size);
    std::string Finish();

private:
    EVP_MD_CTX* m_ctx;
};

// Whole files and byte ranges of the images a test reads, damages or compares.

// Hex SHA-256 of a whole file; empty when it cannot be read.
std::string FileSha256(const std::string& path);
std::uint64_t FileSize(const std::string& path);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uint64_t offset, std::size_t count);
void WriteFileBytes(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
void TruncateFile(const std::string& path, std::uint64_t size);
