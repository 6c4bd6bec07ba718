#pragma once
#include "native_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kb::platform {

// Transfers that bypass the page cache (O_DIRECT): data read or written once by a scan or a
// decryption is not kept in memory at the expense of everything else, and is not copied
// through it. Their buffers, offsets and lengths must be multiples of the device's alignment;
// kDirectAlignment is a multiple of every logical sector size in use.
constexpr std::size_t kDirectAlignment = 4096;

// False when KESTRIN_NO_DIRECT_IO is set to anything but "" or "0": every transfer then goes
// through the page cache, as where the system refuses direct transfers (a way around a file
// system that accepts them but handles them badly, and how the tests reach that path).
bool DirectIoAllowed();

// Switches direct transfers on or off for an open handle. False (last error set) when the file
// system or device refuses them, or when they are not allowed at all (switching on only).
bool SetDirectIo(NativeHandle handle, bool on);

// A second, independent handle of the same open file, reading only, with direct transfers on;
// kInvalidHandle (last error set) when they are not allowed or the system refuses them.
NativeHandle ReopenForDirectReads(NativeHandle handle);

// True when a transfer of count bytes at offset from or to memory at buffer suits direct I/O
// with this alignment.
bool IsAligned(const void* buffer, std::uint64_t offset, std::size_t count, std::size_t alignment);

// Memory aligned for direct transfers, zero-filled; null when it cannot be had. It is mapped in
// large pages where the system has them, so that filling it the first time costs a few faults
// rather than one per 4 KiB.
struct AlignedFree {
    std::size_t mappedSize = 0;
    void operator()(std::uint8_t* memory) const;
};
using AlignedBuffer = std::unique_ptr<std::uint8_t[], AlignedFree>;
AlignedBuffer AllocateAligned(std::size_t size);

}  // namespace kb::platform
