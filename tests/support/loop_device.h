#pragma once
#include <cstdint>
#include <string>

// A loop device over a file for as long as the object lives, made with losetup (root only).
// Path() is empty when none could be set up; the test then says that it skips.
class LoopDevice
{
public:
    // sizeLimit 0: to the file's end; sectorSize 0: the usual 512 bytes; scanPartitions: the
    // kernel reads its partition table (losetup --partscan), as it does a disk's.
    explicit LoopDevice(const std::string& file, std::uint64_t offset = 0, std::uint64_t sizeLimit = 0,
                        std::uint32_t sectorSize = 0, bool scanPartitions = false);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

#define SKIP_WITHOUT_LOOP_DEVICE(loop)                                                          \
    do {                                                                                        \
        if ((loop).Path().empty())                                                              \
            GTEST_SKIP() << "no loop device could be set up here (losetup needs root); skipped"; \
    } while (0)
