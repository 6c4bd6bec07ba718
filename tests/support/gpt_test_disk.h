#pragma once
#include "disk_folder.h"
#include "partition/gpt_areas.h"
#include "partition/gpt_reader.h"

#include <cstdint>
#include <string>
#include <vector>

// GPT disk images for tests, written by sgdisk so that the tables do not come from our own writer.

// Creates disk n of the folder with the given size and runs "sgdisk <arguments>" on it; an empty
// string when sgdisk succeeded, otherwise its output.
std::string MakeGptDisk(DiskFolder& folder, unsigned n, std::uint64_t sectors, const std::string& arguments);

// Writes value (size bytes, little-endian) at offset within the header at lba, then makes the
// header's CRC match again, as a hostile or buggy writer would.
void PatchGptHeader(DiskFolder& folder, unsigned n, std::uint64_t lba, std::size_t offset, std::uint64_t value,
                    std::size_t size);

// Flips bits of one byte of disk n.
void FlipDiskByte(DiskFolder& folder, unsigned n, std::uint64_t offset);

// The table (or both table areas) of disk n of the current KESTRIN_DISKS folder, as the program reads them.
kb::gpt::ReadResult ReadGptOfDisk(unsigned n, std::uint64_t sectors);
kb::gpt::Areas ReadAreasOfDisk(unsigned n, std::uint64_t sectors);

// The whole image as bytes (for comparing before and after a write).
std::vector<std::uint8_t> ReadWholeDisk(const DiskFolder& folder, unsigned n);
