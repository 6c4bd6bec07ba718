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

bool VolumeHasClearKeyProtector(const VolumeReader& read)
{
    std::array<std::uint8_t, kBootSectorSize> sector{};
    if (read(0, sector.data(), sector.size()) != sector.size())
        return false;
    const std::optional<VolumeHeader> header = ParseVolumeHeader(sector.data());
    if (!header)
        return false;
    const std::optional<FveBlock> copy = FirstNamedCopy(*header, read);
    return copy && HasClearKeyProtector(*copy);
}

}  // namespace kb::bitlocker
