/*
 * Test helpers that build GPT disk images in a DiskFolder with sgdisk, alter their bytes, and read
 * them back through the program's own FileSource and GPT reader. Disks are addressed by number n;
 * the read helpers open disk n under its physical-drive name. They throw std::runtime_error when
 * it cannot be opened or its areas cannot be read.
 */
#include "gpt_test_disk.h"

#include "base/crc32.h"
#include "platform/file_source.h"
#include "sgdisk.h"

#include <filesystem>
#include <stdexcept>
#include <string>

std::string MakeGptDisk(DiskFolder& folder, unsigned n, std::uint64_t sectors, const std::string& arguments)
{
    // Sizes are counted in 512-byte sectors.
    folder.CreateDisk(n, sectors * 512);
    const SgdiskRun run = Sgdisk(arguments, folder.DiskPath(n));
    return run.exitCode == 0 ? std::string() : "sgdisk " + arguments + ": " + run.output;
}

void PatchGptHeader(DiskFolder& folder, unsigned n, std::uint64_t lba, std::size_t offset, std::uint64_t value,
                    std::size_t size)
{
    std::vector<std::uint8_t> header = folder.ReadAt(n, lba * 512, 512);
    // Little-endian: a value of 0x1234 with size 2 writes 34 then 12.
    for (std::size_t i = 0; i < size; ++i)
        header[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    // The CRC covers the header size recorded at 12, with the CRC field at 16 taken as zero; a size
    // beyond the sector is left with whatever CRC it had.
    const std::uint32_t headerSize = header[12] | header[13] << 8 | header[14] << 16 | std::uint32_t{header[15]} << 24;
    // A recorded size above 512 would run past the single sector read here, so the CRC is left
    // alone.
    if (headerSize <= 512) {
        // The CRC field is zeroed first because the checksum is taken with that field as zero.
        PutLe32(header, 16, 0);
        PutLe32(header, 16, kb::Crc32(header.data(), headerSize));
    }
    folder.WriteAt(n, lba * 512, header);
}

std::vector<std::uint8_t> ReadWholeDisk(const DiskFolder& folder, unsigned n)
{
    // Reads the file's full current size in one call.
    return folder.ReadAt(n, 0, static_cast<std::size_t>(std::filesystem::file_size(folder.DiskPath(n))));
}

void FlipDiskByte(DiskFolder& folder, unsigned n, std::uint64_t offset)
{
    std::vector<std::uint8_t> b = folder.ReadAt(n, offset, 1);
    // XOR with 0x5A flips four bits, so the byte always changes.
    b[0] ^= 0x5A;
    folder.WriteAt(n, offset, b);
}

namespace {

std::string DiskName(unsigned n) { return "\\\\.\\PHYSICALDRIVE" + std::to_string(n); }

std::unique_ptr<kb::platform::FileSource> OpenDisk(unsigned n)
{
    kb::platform::SourceOpenError error;
    auto source = kb::platform::FileSource::Open(DiskName(n), &error);
    if (!source)
        throw std::runtime_error("cannot open " + DiskName(n));
    return source;
}

}  // namespace

kb::gpt::ReadResult ReadGptOfDisk(unsigned n, std::uint64_t sectors)
{
    // The source OpenDisk returns is a temporary that lives until ReadGpt returns.
    return kb::gpt::ReadGpt(*OpenDisk(n), sectors);
}

kb::gpt::Areas ReadAreasOfDisk(unsigned n, std::uint64_t sectors)
{
    kb::gpt::Areas areas;
    if (!kb::gpt::ReadAreas(*OpenDisk(n), sectors, &areas))
        throw std::runtime_error("cannot read the table areas of " + DiskName(n));
    return areas;
}
