/*
 * Reads a BitLocker volume's information through the recovery code and turns it into output: JSON
 * keys for a row, or a table column. Each falls back to null or "-" when no metadata copy was
 * read.
 */
#include "cli/volume_identity.h"

#include "recovery/volume_info_reading.h"
#include "recovery/volume_info_text.h"

namespace kb::cli {

std::optional<kb::bitlocker::VolumeInfo> VolumeIdentityAt(const std::string& disk, std::uint64_t offset,
                                                          std::uint64_t metadataPosition)
{
    return kb::recovery::ReadVolumeInfoAt(disk, offset, metadataPosition).info;
}

void AddVolumeIdentity(JsonLine& line, const std::optional<kb::bitlocker::VolumeInfo>& info)
{
    // A volume read without a description still has a GUID, so the two keys are decided
    // separately.
    if (info && info->description)
        line.Add("description", kb::recovery::DescriptionText(*info->description));
    else
        line.AddNull("description");
    if (info)
        line.Add("volume_guid", kb::recovery::GuidLowerText(info->volumeGuid));
    else
        line.AddNull("volume_guid");
}

std::string DescriptionColumn(const std::optional<kb::bitlocker::VolumeInfo>& info)
{
    // An empty description also shows as "-", while the JSON key would carry it as text.
    return info && info->description && !info->description->empty() ? kb::recovery::DescriptionText(*info->description)
                                                                     : std::string("-");
}

}  // namespace kb::cli
