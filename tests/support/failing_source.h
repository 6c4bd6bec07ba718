#pragma once
#include "platform/sector_source.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A source double: the bytes of an image file, except that reads touching chosen ranges fail
// as a failing disk's do (the bytes before the range, then EIO; ENODEV for a device that is gone).
// It counts the read calls, and those that failed (on a failing disk each may cost seconds), so
// tests can bound the work a policy does.
class FailingSource final : public kb::platform::SectorSource
{
public:
    struct Failure {
        std::uint64_t offset, length;
        int error;
    };

    explicit FailingSource(const std::string& image, std::uint32_t sectorSize = 512);

    void Fail(std::uint64_t offset, std::uint64_t length, int error = 5 /* EIO */);

    std::uint64_t Size() const override { return m_size; }
    std::uint32_t SectorSize() const override { return m_sectorSize; }
    kb::platform::ReadResult ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

    unsigned Reads() const { return m_reads; }
    unsigned FailedReads() const { return m_failedReads; }
    bool Opened() const { return m_fd >= 0; }
    ~FailingSource() override;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint32_t m_sectorSize;
    std::vector<Failure> m_failures;
    std::atomic<unsigned> m_reads{0};
    std::atomic<unsigned> m_failedReads{0};
};
