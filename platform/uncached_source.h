#pragma once
#include "file_source.h"
#include "native_file.h"
#include "sector_source.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kb::platform {

// Reads a block device past the page cache where the device allows it: a scan reads every
// sector of a disk once, and keeping them cached would only push out what the rest of the
// system uses, and copy each byte once more. Reads whose buffer, offset and length are whole
// multiples of the alignment go direct; any other read, every read of a device that refuses
// direct ones (at the open or at a read), and every read of an image file go through the page
// cache as a FileSource's do.
class UncachedSource final : public SectorSource
{
public:
    // Over an open source, which it then owns; nullptr for none. The alignment defaults to the
    // device's logical sector size.
    static std::unique_ptr<UncachedSource> Over(std::unique_ptr<FileSource> cached, std::uint32_t alignment = 0);
    // Over a source its owner keeps (and that outlives this one); nullptr for none.
    static std::unique_ptr<UncachedSource> Borrow(FileSource* cached, std::uint32_t alignment = 0);
    ~UncachedSource() override;
    UncachedSource(const UncachedSource&) = delete;
    UncachedSource& operator=(const UncachedSource&) = delete;

    std::uint64_t Size() const override { return m_cached.Size(); }
    std::uint32_t SectorSize() const override { return m_cached.SectorSize(); }
    ReadResult ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;
    bool SystemReadsAhead() const override { return !ReadsDirect(); }

    // Whether aligned reads still go direct.
    bool ReadsDirect() const { return m_direct != kInvalidHandle && !m_refused; }

private:
    UncachedSource(FileSource& cached, std::unique_ptr<FileSource> owned, std::uint32_t alignment);

    std::unique_ptr<FileSource> m_owned;  // the cached source when this one owns it
    FileSource& m_cached;
    NativeHandle m_direct;
    std::uint32_t m_alignment;
    std::atomic<bool> m_refused{false};  // a direct read was refused: the device cannot do them
};

}  // namespace kb::platform
