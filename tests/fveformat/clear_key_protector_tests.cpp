// Telling from a volume's metadata alone whether a clear key opens it: the real sample volumes
// (none has one), synthetic volumes of each form with one, and damaged, truncated, foreign or
// hostile bytes, which never show one and never read out of bounds.
#include "fve_fixture.h"
#include "fveformat/clear_key_protector.h"
#include "test_volumes.h"
#include "tests/bitlocker_synth/fve_entries.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

namespace {

using namespace kb::bitlocker;
using Bytes = std::vector<std::uint8_t>;
using kb::synth::MetadataDamage;
using kb::synth::Protector;
using kb::synth::SyntheticVolumeSettings;

Bytes ReadWholeFile(const std::string& path)
{
    // If the file cannot be opened, the result is an empty vector.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a volume that starts at the beginning of an image file; short where it ends.
VolumeReader FileReader(std::ifstream& file)
{
    // The reader captures the stream by reference, so the ifstream must outlive every call.
    // clear() resets the end-of-file and fail flags left by an earlier short read, so the next
    // seekg works. gcount reports how many bytes actually arrived, so a read running past the end
    // returns short instead of failing.
    return [&file](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
        file.clear();
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(file.gcount());
    };
}

// Reads the volume that starts at byte start of an image held in memory; short where it ends.
VolumeReader MemoryReader(const Bytes& image, std::uint64_t start)
{
    // The image is captured by reference and must outlive the reader. start is checked first so
    // that image.size() - start cannot wrap. offset is then compared with the bytes that remain,
    // never added to start, so offsets as large as ~0 just return 0.
    return [&image, start](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
        if (start >= image.size() || offset >= image.size() - start)
            return 0;
        // The count is clipped to the bytes left after start + offset. For example, 16 bytes left
        // and a 512-byte request copy 16.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, image.size() - start - offset));
        std::memcpy(buffer, image.data() + start + offset, n);
        return n;
    };
}

TEST(ClearKeyProtector, RealVolumesHavePasswordProtectorsOnly)
{
    const auto volumes = LoadTestVolumes();
    // Without the sample volumes the test is skipped, not failed.
    if (volumes.empty())
        GTEST_SKIP() << "KESTRIN_TEST_VOLUMES is not set: the real BitLocker volumes are not available";
    kb::synth::ScratchFolder dir;
    for (const auto& [name, volume] : volumes) {
        // Each sample is decompressed into the scratch folder and read from there.
        std::ifstream image(DecompressTestVolume(name, dir.Path()), std::ios::binary);
        ASSERT_TRUE(image) << name;
        // The walk does reach the protectors: it sees the recovery and the user password.
        std::uint8_t sector[kBootSectorSize];
        ASSERT_EQ(FileReader(image)(0, sector, sizeof sector), sizeof sector) << name;
        const std::optional<VolumeHeader> header = ParseVolumeHeader(sector);
        ASSERT_TRUE(header) << name;
        // The set holds the protection value of each top-level VMK entry of the first copy the
        // header names, so order and repeats do not matter.
        const std::optional<FveBlock> copy = FirstNamedCopy(*header, FileReader(image));
        ASSERT_TRUE(copy) << name;
        std::set<std::uint16_t> protections;
        for (const MetadataEntry& entry : copy->Entries())
            if (const std::optional<std::uint16_t> protection = VmkProtection(entry))
                protections.insert(*protection);
        EXPECT_EQ(protections, (std::set<std::uint16_t>{kProtectionRecoveryPassword, kProtectionUserPassword})) << name;
        // Only a reader is passed, so the question is answered from the volume header.
        EXPECT_FALSE(VolumeHasClearKeyProtector(FileReader(image))) << name;
    }
}

TEST(ClearKeyProtector, SyntheticVolumes)
{
    // kOddStart is one sector past the first MiB: 1048576 + 512 = 1049088.
    constexpr std::uint64_t kOddStart = (1u << 20) + 512;
    struct Case {
        const char* what;
        std::function<void(SyntheticVolumeSettings&)> edit;
        std::uint64_t readFrom;  // where the reader takes the volume to start
        bool expected;
    };
    const auto same = [](SyntheticVolumeSettings&) {};
    const MetadataDamage garbled = MetadataDamage::Garbled;
    const Case cases[] = {
        {"clear key only", same, 0, true},
        {"recovery password, then the clear key",
         [](SyntheticVolumeSettings& s) {
             // The recovery password comes first, so the clear key is not the first VMK the walk
             // meets.
             s.protectors = {Protector::Recovery("042647-302313-590458-071500-554323-116567-412181-516978"),
                             Protector::Clear()};
         },
         0, true},
        {"To Go", [](SyntheticVolumeSettings& s) { s.form = kb::synth::VolumeForm::ToGo, s.volumeSize = 8u << 20; }, 0,
         true},
        {"Vista", [](SyntheticVolumeSettings& s) { s.form = kb::synth::VolumeForm::Vista, s.method = 0x8000; }, 0, true},
        {"4096-byte sectors", [](SyntheticVolumeSettings& s) { s.sectorSize = 4096; }, 0, true},
        {"entries unaligned after an odd erased entry", [](SyntheticVolumeSettings& s) { s.erasedEntryBytes = 3; }, 0,
         true},
        {"FVEK entry before the VMK", [](SyntheticVolumeSettings& s) { s.fvekBeforeVmks = true; }, 0, true},
        {"volume at an odd place, read there", [&](SyntheticVolumeSettings& s) { s.imageOffset = kOddStart; },
         kOddStart, true},
        {"volume at an odd place, read one sector early",
         [&](SyntheticVolumeSettings& s) { s.imageOffset = kOddStart; }, kOddStart - 512, false},
        {"copy 1 garbled, copy 2 whole", [&](SyntheticVolumeSettings& s) { s.damage = {garbled}; }, 0, true},
        {"copy 1 wiped, copy 2 garbled, copy 3 whole",
         [&](SyntheticVolumeSettings& s) { s.damage = {MetadataDamage::Wiped, garbled}; }, 0, true},
        {"every copy garbled", [&](SyntheticVolumeSettings& s) { s.damage = {garbled, garbled, garbled}; }, 0, false},
        {"every copy wiped",
         [](SyntheticVolumeSettings& s) {
             s.damage = {MetadataDamage::Wiped, MetadataDamage::Wiped, MetadataDamage::Wiped};
         },
         0, false},
    };
    // Every case rewrites the same image file and reads it whole into memory before the next case.
    kb::synth::ScratchFolder dir;
    for (const Case& c : cases) {
        SyntheticVolumeSettings settings;
        // The default protector list is set before the edit, so edits that do not touch protectors
        // keep one clear key, and the recovery case replaces the list.
        settings.protectors = {Protector::Clear()};
        c.edit(settings);
        kb::synth::WriteSyntheticVolume(settings, dir / "image");
        const Bytes image = ReadWholeFile(dir / "image");
        // readFrom is the start handed to MemoryReader. Read from kOddStart - 512, the header is
        // not at offset 0 of what the reader serves, so the case expects false.
        EXPECT_EQ(VolumeHasClearKeyProtector(MemoryReader(image, c.readFrom)), c.expected) << c.what;
    }
}

// Cut short anywhere, the volume shows a clear key only while an intact copy is left.
TEST(ClearKeyProtector, TruncatedVolume)
{
    kb::synth::ScratchFolder dir;
    SyntheticVolumeSettings settings;
    settings.protectors = {Protector::Clear()};
    const kb::synth::SyntheticVolume volume = kb::synth::WriteSyntheticVolume(settings, dir / "image");
    const Bytes whole = ReadWholeFile(dir / "image");
    // copy1 is the offset of the first metadata copy, so the lengths below can cut just before,
    // inside or after it.
    const std::uint64_t copy1 = volume.layout.metadataOffsets[0];
    struct Case {
        std::uint64_t length;
        bool expected;
    };
    // Cuts at or within 200 bytes past copy 1's start show no key. Keeping 0x10000 bytes from copy
    // 1's start, or the whole image, does show it.
    for (const Case c : {Case{0, false}, {100, false}, {512, false}, {copy1, false}, {copy1 + 200, false},
                         {copy1 + 0x10000, true}, {whole.size(), true}}) {
        // Every length is at most whole.size(), so the iterator stays inside the vector.
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length));
        EXPECT_EQ(VolumeHasClearKeyProtector(MemoryReader(cut, 0)), c.expected) << c.length;
    }
}

// With the header gone, only a copy a scan found, at the offset it knows itself to be at, tells.
TEST(ClearKeyProtector, HeaderGoneCopyGiven)
{
    kb::synth::ScratchFolder dir;
    SyntheticVolumeSettings settings;
    settings.protectors = {Protector::Clear()};
    const kb::synth::SyntheticVolume volume = kb::synth::WriteSyntheticVolume(settings, dir / "image");
    Bytes image = ReadWholeFile(dir / "image");
    // Zeroing the first 8192 bytes removes the header, so only the copy offset given can lead to
    // the metadata.
    std::fill(image.begin(), image.begin() + 8192, std::uint8_t{0});
    const std::uint64_t copy2 = volume.layout.metadataOffsets[1];
    struct Case {
        std::uint64_t copyOffset;
        bool expected;
    };
    // Only copy 2's exact offset shows the key; 512 bytes either side does not. The last sector
    // and ~0 read nothing useful, and MemoryReader returns 0 for ~0.
    for (const Case c : {Case{0, false}, {copy2, true}, {copy2 + 512, false}, {copy2 - 512, false},
                         {image.size() - 512, false}, {~std::uint64_t{0}, false}})
        EXPECT_EQ(VolumeHasClearKeyProtector(MemoryReader(image, 0), c.copyOffset), c.expected) << c.copyOffset;
}

TEST(ClearKeyProtector, ForeignBytesShowNone)
{
    // A fixed-seed multiply-and-add sequence fills a MiB with repeatable noise, keeping the top
    // byte of each step.
    Bytes noise(1u << 20);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : noise)
        b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
    // This MiB is zeros except for a sector 0 that starts with the NTFS name and ends with 0x55
    // 0xAA.
    Bytes ntfs(1u << 20, 0);
    std::memcpy(ntfs.data(), "\xEB\x52\x90NTFS    ", 11);
    ntfs[510] = 0x55;
    ntfs[511] = 0xAA;
    // Zeros, noise and the NTFS-like image must all show no clear key.
    for (const Bytes& image : {Bytes(1u << 20, 0), noise, ntfs})
        EXPECT_FALSE(VolumeHasClearKeyProtector(MemoryReader(image, 0)));
}

// Entries as a hostile or damaged block may hold them: only a whole top-level VMK entry whose
// protection field says clear key counts, and the walk never leaves the metadata.
TEST(ClearKeyProtector, EntriesOfAMetadataBlock)
{
    using namespace kb::synth;
    const Guid id{};
    const Bytes clearVmk = Entry(entry_type::kVmk, value_type::kVmk, VmkValue(id, 0, protection::kClearKey, {}));
    const Bytes recoveryVmk =
        Entry(entry_type::kVmk, value_type::kVmk, VmkValue(id, 0, protection::kRecoveryPassword, {}));
    // join concatenates entries in order, so a case can place the clear-key VMK after another
    // entry.
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    Bytes runsPast = clearVmk;
    runsPast[0] = static_cast<std::uint8_t>(clearVmk.size() + 1);  // one byte more than the metadata holds
    struct Case {
        const char* what;
        Bytes entries;
        bool expected;
    };
    // In the last case, the leading entry gives a size of 4, less than its eight-byte header. The
    // case expects false, so the walk stops there and never reaches the clear-key VMK after it.
    const Case cases[] = {
        {"clear-key VMK", clearVmk, true},
        {"after a recovery-password VMK", join({recoveryVmk, clearVmk}), true},
        {"recovery-password VMK only", recoveryVmk, false},
        {"no entries", {}, false},
        {"protection field cut off (27-byte value)", Entry(entry_type::kVmk, value_type::kVmk, Bytes(27, 0)), false},
        {"VMK role with another value type", Entry(entry_type::kVmk, value_type::kKey, Bytes(28, 0)), false},
        {"VMK value under another role", Entry(entry_type::kFvek, value_type::kVmk, Bytes(28, 0)), false},
        {"nested in a recovery-password VMK", Entry(entry_type::kVmk, value_type::kVmk,
                                                    VmkValue(id, 0, protection::kRecoveryPassword, clearVmk)),
         false},
        {"entry running past the metadata", runsPast, false},
        {"after an entry shorter than its header", join({Bytes{4, 0, 0, 0, 0, 0, 0, 0}, clearVmk}), false},
    };
    for (const Case& c : cases) {
        // Three copy offsets inside a 0x8000-byte volume give a block that parses, so the ASSERT
        // holds. Any false then comes from HasClearKeyProtector, not from a rejected block.
        fve_fixture::Block fields;
        fields.copies = {0x2000, 0x4000, 0x6000};
        fields.volumeSize = 0x8000;
        fields.entries = c.entries;
        const std::optional<FveBlock> block = FveBlock::Parse(fve_fixture::MetadataBlock(fields));
        ASSERT_TRUE(block) << c.what;
        EXPECT_EQ(HasClearKeyProtector(*block), c.expected) << c.what;
    }
}

}  // namespace
