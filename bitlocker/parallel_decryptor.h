#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sector_cipher.h"

namespace kb::bitlocker {

// Decrypts a buffer of sectors by splitting it into one slice per thread. The calling thread
// takes the first slice; the others go to a small pool, each with its own cipher contexts.
class ParallelDecryptor
{
public:
    // nullptr for an unsupported method or key; threads >= 1.
    static std::unique_ptr<ParallelDecryptor> Create(std::uint16_t method, const SecretBytes& fvek,
                                                     std::uint32_t sectorSize, unsigned threads);
    ~ParallelDecryptor();
    ParallelDecryptor(const ParallelDecryptor&) = delete;
    ParallelDecryptor& operator=(const ParallelDecryptor&) = delete;

    // Same contract as SectorCipher::Decrypt; returns when every slice is done.
    bool Decrypt(std::uint64_t firstOffset, std::uint8_t* data, std::size_t size);

private:
    struct Job {
        std::uint64_t firstOffset = 0;
        std::uint8_t* data = nullptr;
        std::size_t sliceSize = 0;  // whole sectors
        std::size_t size = 0;
    };

    ParallelDecryptor(std::vector<std::unique_ptr<SectorCipher>> ciphers, std::uint32_t sectorSize);
    void WorkerLoop(std::size_t index);
    bool RunSlice(std::size_t index, const Job& job);

    std::vector<std::unique_ptr<SectorCipher>> m_ciphers;
    std::uint32_t m_sectorSize;
    std::vector<std::thread> m_workers;

    std::mutex m_mutex;
    std::condition_variable m_jobReady, m_jobDone;
    Job m_job;
    std::uint64_t m_generation = 0;  // bumped for every job
    std::size_t m_pending = 0;       // worker slices not finished yet
    bool m_failed = false;
    bool m_quit = false;
};

}  // namespace kb::bitlocker
