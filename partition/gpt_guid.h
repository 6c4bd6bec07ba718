#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kb::gpt {

// A GUID as its 16 bytes on disk: the first three groups little-endian, the last two as written.
using Guid = std::array<std::uint8_t, 16>;

// The usual text form, upper case: EBD0A0A2-B9E5-4433-87C0-68B6B72699C7.
std::string GuidText(const Guid& guid);

// The on-disk bytes of a GUID given in its text form; false for anything else.
bool ParseGuid(const std::string& text, Guid* guid);

// A random (version 4, RFC 4122 variant) GUID from the system's random source.
Guid RandomGuid();

bool IsZeroGuid(const Guid& guid);

// Microsoft basic data partition: the type of NTFS, FAT and exFAT partitions, and so of BitLocker volumes.
extern const Guid kBasicDataType;

}  // namespace kb::gpt
