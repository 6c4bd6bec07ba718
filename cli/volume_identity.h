#pragma once
#include "cli/json_line.h"
#include "fveformat/volume_info.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kb::cli {

// The information of the BitLocker volume at a byte offset of a disk (metadataPosition: the disk
// byte of the copy a scan found it from, 0: none); nullopt when no metadata copy can be read.
std::optional<kb::bitlocker::VolumeInfo> VolumeIdentityAt(const std::string& disk, std::uint64_t offset,
                                                          std::uint64_t metadataPosition = 0);

// A BitLocker row's "description" and "volume_guid" keys, null when no copy could be read.
void AddVolumeIdentity(JsonLine& line, const std::optional<kb::bitlocker::VolumeInfo>& info);

// The description column of a table: the description as shown safely, "-" when there is none.
std::string DescriptionColumn(const std::optional<kb::bitlocker::VolumeInfo>& info);

}  // namespace kb::cli
