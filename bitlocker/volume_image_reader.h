#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "bitlocker_volume.h"
#include "disk_library.h"

namespace kb::bitlocker {

// Any byte range of a volume's decrypted image, on demand: the same bytes a whole decryption
// writes there. The key is unlocked once, when it opens. Source sectors are read through the
// salvaging reader (each failing one tried once more alone); a range that touches one that still
// cannot be read fails as a whole, never with zeros in its place, so that whoever copies a file
// off the image learns that this file is damaged. Several threads may read at once; the
// decryption of each range is spread over the volume's decryption threads.
class VolumeImageReader
{
public:
    VolumeImageReader() = default;
    VolumeImageReader(const VolumeImageReader&) = delete;
    VolumeImageReader& operator=(const VolumeImageReader&) = delete;

    // The volume the argument vector names (see run_arguments.h; its output argument is only a
    // name, nothing is written), opened read-only and unlocked as a decryption run does it.
    // Returns the ResultCode that run would: kResultDone, a wrong password, ...
    int Open(int argc, const char* const* argv, RunProgress& progress);
    // A volume unlocked already.
    void Use(std::unique_ptr<BitLockerVolume> volume);

    std::uint64_t Size() const { return m_volume ? m_volume->Size() : 0; }

    // Image bytes [offset, offset + size), cut at the image's end. Returns the count read (0 at
    // or past the end), or -EIO when a source sector under them cannot be read.
    long long Read(std::uint64_t offset, void* buffer, std::size_t size);

private:
    std::unique_ptr<BitLockerVolume> m_volume;
    std::size_t m_unit = 0;    // reads of the source are whole units: volume and source sectors
    std::mutex m_decryptMutex;  // the volume decrypts one range at a time
};

}  // namespace kb::bitlocker
