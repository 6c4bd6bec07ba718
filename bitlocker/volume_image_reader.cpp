#include "volume_image_reader.h"

#include "run_arguments.h"
#include "salvage/salvaging_reader.h"
#include "volume_unlock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kb::bitlocker {

int VolumeImageReader::Open(int argc, const char* const* argv, RunProgress& progress)
{
    RunArguments arguments;
    Credentials credentials;
    ResultCode result = ReadRunArguments(argc, argv, &arguments, &credentials);
    if (result != kResultDone)
        return result;
    auto volume = std::make_unique<BitLockerVolume>();
    result = OpenUnlocked(arguments, credentials, 0, progress, volume.get());
    if (result != kResultDone)
        return result;
    Use(std::move(volume));
    return kResultDone;
}

void VolumeImageReader::Use(std::unique_ptr<BitLockerVolume> volume)
{
    m_volume = std::move(volume);
    m_unit = std::max<std::size_t>(m_volume->SectorSize(), m_volume->Source().Sectors().SectorSize());
}

long long VolumeImageReader::Read(std::uint64_t offset, void* buffer, std::size_t size)
{
    if (!m_volume || offset >= Size())
        return 0;
    const std::uint64_t end = offset + std::min<std::uint64_t>(size, Size() - offset);
    // Whole units around the range; the image's size is a multiple of its sector size, and the
    // last unit stops at the image's end.
    const std::uint64_t first = offset / m_unit * m_unit;
    const std::uint64_t last = std::min(Size(), (end + m_unit - 1) / m_unit * m_unit);
    // One buffer per thread that reads, kept for its next range.
    thread_local std::vector<std::uint8_t> units;
    units.resize(static_cast<std::size_t>(last - first));

    // Each read starts afresh: the attempts of one range say nothing about the next one asked for.
    salvage::SalvagingReader reader(m_volume->Source().Sectors(), salvage::DecryptionRules());
    const salvage::SalvagedRead read = m_volume->ReadStored(first, units.data(), units.size(), reader);
    if (read.deviceGone || !read.notRead.empty())
        return -EIO;
    {
        std::lock_guard<std::mutex> lock(m_decryptMutex);
        if (!m_volume->Decrypt(first, units.data(), units.size()))
            return -EIO;
    }
    std::memcpy(buffer, units.data() + (offset - first), static_cast<std::size_t>(end - offset));
    return static_cast<long long>(end - offset);
}

}  // namespace kb::bitlocker
