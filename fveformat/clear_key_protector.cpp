#include "fveformat/clear_key_protector.h"

#include <array>

namespace kb::bitlocker {

bool HasClearKeyProtector(const FveBlock& copy)
{
    for (const MetadataEntry& entry : copy.Entries())
        if (VmkProtection(entry) == kProtectionClearKey)
            return true;
    return false;
}

bool VolumeHasClearKeyProtector(const VolumeReader& read, std::uint64_t copyOffset)
{
    std::optional<FveBlock> copy;
    std::array<std::uint8_t, kBootSectorSize> sector{};
    if (read(0, sector.data(), sector.size()) == sector.size())
        if (const std::optional<VolumeHeader> header = ParseVolumeHeader(sector.data()))
            copy = FirstNamedCopy(*header, read);
    if (!copy && copyOffset != 0)
        copy = ReadCopyAt(copyOffset, read);
    return copy && HasClearKeyProtector(*copy);
}

}  // namespace kb::bitlocker
