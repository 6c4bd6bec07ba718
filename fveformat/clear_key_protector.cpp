/*
 * Reports whether a volume's BitLocker protection is suspended, by looking for a clear-key
 * protector in one metadata copy or in the copy ReadVolumeInfo chooses.
 */
#include "fveformat/clear_key_protector.h"

#include "fveformat/protector_list.h"
#include "fveformat/volume_info.h"

namespace kb::bitlocker {

bool HasClearKeyProtector(const FveBlock& copy)
{
    return HasProtector(ListProtectors(copy), ProtectorKind::ClearKey);
}

bool VolumeHasClearKeyProtector(const VolumeReader& read, std::uint64_t copyOffset)
{
    const std::optional<VolumeInfo> info = ReadVolumeInfo(read, copyOffset);
    return info && HasProtector(info->protectors, ProtectorKind::ClearKey);
}

}  // namespace kb::bitlocker
