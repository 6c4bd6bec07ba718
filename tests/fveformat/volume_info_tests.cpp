// What a volume's metadata says before any key: the protectors by kind, the method, the
// description as stored, the conversion state, and which copy all of it comes from when copies are
// damaged, disagree or the header is gone. Small volumes built in memory.
#include "fve_fixture.h"
#include "fveformat/volume_info.h"
#include "tests/bitlocker_synth/fve_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kb::bitlocker;
using Bytes = std::vector<std::uint8_t>;
namespace synth = kb::synth;

// Offsets of the three metadata copies in every synthetic volume, 0x2000 bytes apart; Image writes
// copy k at kCopies[k], and CopyChoice expects the reported copy offsets to be exactly these, in
// this order.
constexpr fve_fixture::Offsets kCopies = {0x2000, 0x4000, 0x6000};
// Image makes every volume at least these 0x8000 bytes, and BlockOf stores the same value as the
// metadata's volume size, which the tests expect back wherever the size comes from the metadata.
constexpr std::uint64_t kVolumeSize = 0x8000;

// Two volume identifiers that CopyChoice uses to tell a copy of one volume from a copy of the
// other.
const Guid kVolumeA = {0xAB, 0x6F, 0x72, 0xE9, 0x56, 0x76, 0xC5, 0x4B, 0xBB, 0x9E, 0xAD, 0xF1, 0x15, 0x95, 0x33, 0x28};
const Guid kVolumeB = {0x09, 0x52, 0x59, 0x8F, 0xB9, 0xF5, 0xA0, 0x49, 0x85, 0xD4, 0xCB, 0x8F, 0x80, 0x25, 0x8C, 0x27};

// Concatenates encoded entries in argument order, so the block stores them in the order the test
// lists them.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A top-level VMK entry with no nested entries (the empty last argument); VmkValue takes the
// creation time before the protection code, the reverse of this helper's parameter order.
Bytes Vmk(const Guid& id, std::uint16_t protection, std::uint64_t created = 0)
{
    return synth::Entry(synth::entry_type::kVmk, synth::value_type::kVmk, synth::VmkValue(id, created, protection, {}));
}

// Encodes the text through StringValue, unlike RawDescription below, which lets a test store value
// bytes that no string would produce.
Bytes Description(const std::u16string& text)
{
    return synth::Entry(synth::entry_type::kDescription, synth::value_type::kString, synth::StringValue(text));
}

// A description entry holding exactly these value bytes.
Bytes RawDescription(const Bytes& value)
{
    return synth::Entry(synth::entry_type::kDescription, synth::value_type::kString, value);
}

// Every block shares the copy offsets, the volume size and method 0x8004, which MethodNames maps
// to AES-128-XTS; only the volume identifier and the entries vary, and fields such as created,
// version or relocatedSectors keep their defaults unless a test sets them afterwards.
fve_fixture::Block BlockOf(const Guid& volume, Bytes entries)
{
    fve_fixture::Block block;
    block.copies = kCopies;
    block.volumeSize = kVolumeSize;
    block.volumeGuid = volume;
    block.method = 0x8004;
    block.entries = std::move(entries);
    return block;
}

// Serialises the block and parses it straight back, with no volume image around it; nullopt means
// FveBlock::Parse rejected the bytes.
std::optional<FveBlock> Parsed(const fve_fixture::Block& block)
{
    return FveBlock::Parse(fve_fixture::MetadataBlock(block));
}

// A volume image: sector 0 as given, each copy's bytes at its offset (empty: none there), in that
// order.
Bytes Image(const Bytes& sector0, const std::vector<Bytes>& copies)
{
    // Starts zero-filled, so a copy passed as empty leaves zeros at its offset.
    Bytes image(kVolumeSize, 0);
    std::copy(sector0.begin(), sector0.end(), image.begin());
    for (std::size_t k = 0; k < copies.size(); ++k) {
        // A copy larger than the room to the next one (a very long description) lies over it.
        image.resize(std::max<std::size_t>(image.size(), kCopies[k] + copies[k].size()));
        // Because copies are written in index order, a long copy that runs over the next offset is
        // overwritten there by the next copy's bytes, unless that copy is empty.
        std::copy(copies[k].begin(), copies[k].end(), image.begin() + static_cast<std::ptrdiff_t>(kCopies[k]));
    }
    return image;
}

VolumeReader MemoryReader(const Bytes& image)
{
    // The lambda holds a reference to the image, so the image must outlive every call; it returns
    // the number of bytes copied, short near the end and 0 at or past it. For example, on a
    // 0x8000-byte image a 0x200-byte read at 0x7F00 copies 0x100 bytes.
    return [&image](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) -> std::size_t {
        if (offset >= image.size())
            return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, image.size() - offset));
        std::memcpy(buffer, image.data() + offset, n);
        return n;
    };
}

// Takes the copy by value, so the intact original stays usable; XOR with 0x5A changes one byte and
// leaves the size and layout as they were, so the result differs from an intact copy only in a
// byte the checksum covers.
Bytes Damaged(Bytes copy)
{
    copy[84] ^= 0x5A;  // in the volume GUID, which the CRC-32 covers
    return copy;
}

// Each protection code must map to exactly one kind, and the raw code must stay in protectionType
// even for Unknown; only the recovery password gets a key id, and here that id matches the first
// four identifier bytes 0x32 0xC7 0x4B 0x29 read as a little-endian number in upper-case hex,
// 294BC732.
TEST(VolumeInfo, ProtectorKindsAndKeyIds)
{
    const Guid id = {0x32, 0xC7, 0x4B, 0x29, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    struct Case {
        std::uint16_t code;
        ProtectorKind kind;
        const char* keyId;
    };
    // Codes 0x0400, 0x0801 and 0xFFFF map to Unknown, so the kind follows from the whole code:
    // 0x0801 is not taken as 0x0800 with a stray low bit.
    const Case cases[] = {
        {0x0000, ProtectorKind::ClearKey, ""},
        {0x0100, ProtectorKind::Tpm, ""},
        {0x0200, ProtectorKind::StartupKey, ""},
        {0x0300, ProtectorKind::TpmStartupKey, ""},
        {0x0500, ProtectorKind::TpmPin, ""},
        {0x0700, ProtectorKind::TpmPinStartupKey, ""},
        {0x0800, ProtectorKind::RecoveryPassword, "294BC732"},
        {0x1000, ProtectorKind::SmartCard, ""},
        {0x2000, ProtectorKind::Password, ""},
        {0x0400, ProtectorKind::Unknown, ""},
        {0x0801, ProtectorKind::Unknown, ""},
        {0xFFFF, ProtectorKind::Unknown, ""},
    };
    for (const Case& c : cases) {
        // Every case passes the same creation time, to check that created comes through unchanged
        // whatever the kind.
        const std::optional<FveBlock> block = Parsed(BlockOf(kVolumeA, Vmk(id, c.code, 0x01D5324E8B4C9A7Bull)));
        ASSERT_TRUE(block) << c.code;
        const std::vector<KeyProtector> protectors = ListProtectors(*block);
        ASSERT_EQ(protectors.size(), 1u) << c.code;
        EXPECT_EQ(protectors[0].kind, c.kind) << c.code;
        EXPECT_EQ(protectors[0].protectionType, c.code);
        EXPECT_EQ(protectors[0].keyId, c.keyId) << c.code;
        EXPECT_EQ(protectors[0].id, id);
        EXPECT_EQ(protectors[0].created, 0x01D5324E8B4C9A7Bull);
    }
}

// Only whole top-level VMK entries are protectors, in stored order; escrow entries nested inside
// one and entries cut short are not.
TEST(VolumeInfo, ProtectorListOfEntries)
{
    // Aggregate initialisation sets only the first byte, so these identifiers differ in byte 0 and
    // are zero elsewhere; nestedVmk becomes the entries nested inside first's VMK in the third
    // case.
    const Guid first = {1}, second = {2}, nested = {3};
    const Bytes nestedVmk = Vmk(nested, 0x0800);
    struct Case {
        const char* what;
        Bytes entries;
        std::vector<Guid> expected;
    };
    // The erased entry has type 0 and an odd three-byte value, and the VMK stored after it must
    // still be found; the 27- and 28-byte values are both all zero, and storing the 28-byte one
    // under the FVEK role shows that the entry's role decides, not only its value type.
    const Case cases[] = {
        {"two recovery passwords and a password", Join({Vmk(first, 0x0800), Vmk(second, 0x0800), Vmk(nested, 0x2000)}),
         {first, second, nested}},
        {"after a description and an odd erased entry",
         Join({Description(u"PC C: 1/1/2020"), synth::Entry(0, synth::value_type::kErased, Bytes(3, 7)), Vmk(first, 0x0800)}),
         {first}},
        {"a VMK nested in another is no protector",
         synth::Entry(synth::entry_type::kVmk, synth::value_type::kVmk, synth::VmkValue(first, 0, 0x2000, nestedVmk)),
         {first}},
        {"protection field cut off", synth::Entry(synth::entry_type::kVmk, synth::value_type::kVmk, Bytes(27, 0)), {}},
        {"VMK value under the FVEK role", synth::Entry(synth::entry_type::kFvek, synth::value_type::kVmk, Bytes(28, 0)), {}},
        {"no entries", {}, {}},
    };
    for (const Case& c : cases) {
        const std::optional<FveBlock> block = Parsed(BlockOf(kVolumeA, c.entries));
        ASSERT_TRUE(block) << c.what;
        // Identifiers are collected in list order, so the comparison checks the stored order as
        // well as membership.
        std::vector<Guid> ids;
        for (const KeyProtector& p : ListProtectors(*block))
            ids.push_back(p.id);
        EXPECT_EQ(ids, c.expected) << c.what;
    }
}

TEST(VolumeInfo, MethodNames)
{
    struct Case {
        std::uint16_t code;
        const char* name;
    };
    const Case cases[] = {
        {0x8000, "AES-128-CBC+Elephant"}, {0x8001, "AES-256-CBC+Elephant"}, {0x8002, "AES-128-CBC"},
        {0x8003, "AES-256-CBC"},          {0x8004, "AES-128-XTS"},          {0x8005, "AES-256-XTS"},
        {0x8006, nullptr},                {0x0000, nullptr},                {0x0004, nullptr},
    };
    for (const Case& c : cases) {
        // MethodName returns nullptr for an unknown code (0x8006, 0 and 0x0004 here); both sides
        // become std::string, with nullptr shown as "(none)", because EXPECT_EQ on two const char*
        // would compare addresses, not text.
        const char* name = MethodName(c.code);
        EXPECT_EQ(name == nullptr ? std::string("(none)") : std::string(name),
                  c.name == nullptr ? std::string("(none)") : std::string(c.name))
            << c.code;
    }
}

// The description as stored, up to its NUL, whatever it holds; none without a top-level entry.
TEST(VolumeInfo, DescriptionAsStored)
{
    // A single unpaired high surrogate; the expected description keeps it, so the text comes back
    // as stored UTF-16 units with no validation or conversion.
    const std::u16string lone(1, char16_t{0xD800});
    struct Case {
        const char* what;
        Bytes entries;
        std::optional<std::u16string> expected;
    };
    // Raw values are little-endian UTF-16: {'A',0,'B'} holds one whole unit and one stray byte,
    // giving "A", and {0x00,0xD8,0x1B,0x00} holds 0xD800 and then 0x001B; the 30000-character text
    // is 60000 bytes, which runs from 0x2000 far past kVolumeSize, so Image enlarges the buffer
    // and the reader must follow a block that long.
    const Case cases[] = {
        {"usual", Description(u"DESKTOP-LG39GVP E: 15/09/2020"), u"DESKTOP-LG39GVP E: 15/09/2020"},
        {"empty", Description(u""), u""},
        {"none", Vmk({1}, 0x0800), std::nullopt},
        {"no terminator", RawDescription({'A', 0, 'B', 0}), u"AB"},
        {"odd length: the last byte dropped", RawDescription({'A', 0, 'B'}), u"A"},
        {"stops at the first NUL", RawDescription({'A', 0, 0, 0, 'B', 0}), u"A"},
        {"lone surrogate and a control character kept as stored", RawDescription({0x00, 0xD8, 0x1B, 0x00}),
         lone + u"\x1B"},
        {"string under another role is none",
         synth::Entry(0x0008, synth::value_type::kString, synth::StringValue(u"x")), std::nullopt},
        {"the first of two", Join({Description(u"one"), Description(u"two")}), u"one"},
        {"very long", Description(std::u16string(30000, u'x')), std::u16string(30000, u'x')},
    };
    for (const Case& c : cases) {
        // Each case has a Windows 7 header that names kCopies, with only the first copy present;
        // ReadVolumeInfo is called without a copy offset, so the header is what leads it to the
        // metadata.
        const Bytes image = Image(fve_fixture::Windows7Header(kCopies),
                                  {fve_fixture::MetadataBlock(BlockOf(kVolumeA, c.entries))});
        const std::optional<VolumeInfo> info = ReadVolumeInfo(MemoryReader(image));
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->description, c.expected) << c.what;
    }
}

TEST(VolumeInfo, ConversionState)
{
    struct Case {
        std::uint16_t state;
        std::uint64_t encrypted, volume;
        ConversionState expected;
    };
    // In these cases, state 4 is Encrypted when the encrypted size reaches the volume size (1000
    // of 1000) and PartiallyEncrypted at 400 of 1000; states 2 and 5 are partial whatever the
    // sizes; state 1 with nothing encrypted is Decrypted; states 3 and 0 are Unknown.
    const Case cases[] = {
        {4, 1000, 1000, ConversionState::Encrypted},
        {4, 400, 1000, ConversionState::PartiallyEncrypted},
        {2, 1000, 1000, ConversionState::PartiallyEncrypted},
        {5, 400, 1000, ConversionState::PartiallyEncrypted},
        {1, 0, 1000, ConversionState::Decrypted},
        {3, 1000, 1000, ConversionState::Unknown},
        {0, 1000, 1000, ConversionState::Unknown},
    };
    for (const Case& c : cases) {
        // A default VolumeInfo with only the three inputs set, so each result rests on the state
        // and the two sizes.
        VolumeInfo info;
        info.currentState = c.state;
        info.encryptedSize = c.encrypted;
        info.volumeSize = c.volume;
        EXPECT_EQ(ConversionStateOf(info), c.expected) << c.state << " " << c.encrypted;
    }
}

// Which copy the information comes from: the first intact one the header names, as the
// decryption takes it; copies of another volume are reported, never mixed in.
TEST(VolumeInfo, CopyChoice)
{
    // The two volumes differ in every field checked below: only A has a creation time, and A's
    // protector is a recovery password while B's is a password, so each reported field shows whose
    // copy it came from.
    fve_fixture::Block a = BlockOf(kVolumeA, Join({Description(u"volume A"), Vmk({0xA1}, 0x0800)}));
    a.created = 0x01D5324E8B4C9A7Bull;
    const fve_fixture::Block b = BlockOf(kVolumeB, Join({Description(u"volume B"), Vmk({0xB1}, 0x2000)}));
    const Bytes copyA = fve_fixture::MetadataBlock(a), copyB = fve_fixture::MetadataBlock(b);
    // A header declaring 4096-byte sectors, so bytesPerSector shows whether the header was read;
    // noHeader is an all-zero sector 0.
    const Bytes header = fve_fixture::Windows7Header(kCopies, 4096);
    const Bytes noHeader(512, 0);
    struct Case {
        const char* what;
        Bytes image;
        std::uint64_t copyOffset;
        std::optional<std::u16string> description;  // nullopt: no information
        std::size_t chosen;
        std::vector<bool> intact;
        bool disagree;
        bool fromHeader;
    };
    // With copy 0 damaged and copy 1 belonging to volume B, copy 1 is the first intact one, so B's
    // description and protector are reported and copiesDisagree is set. Without a header, the
    // given offset kCopies[1] is read directly and the states still cover all three offsets, while
    // a given offset that holds zeros or lies one 512-byte sector off yields nothing.
    const Case cases[] = {
        {"three good copies", Image(header, {copyA, copyA, copyA}), 0, u"volume A", 0, {true, true, true}, false, true},
        {"first copy damaged", Image(header, {Damaged(copyA), copyA, copyA}), 0, u"volume A", 1, {false, true, true}, false,
         true},
        {"first two gone", Image(header, {{}, {}, copyA}), 0, u"volume A", 2, {false, false, true}, false, true},
        {"second copy of another volume", Image(header, {copyA, copyB, copyA}), 0, u"volume A", 0, {true, true, true},
         true, true},
        {"first damaged, second of another volume", Image(header, {Damaged(copyA), copyB, copyA}), 0, u"volume B", 1,
         {false, true, true}, true, true},
        {"every copy damaged", Image(header, {Damaged(copyA), Damaged(copyA), Damaged(copyA)}), 0, std::nullopt, 0, {},
         false, true},
        {"header gone, no copy given", Image(noHeader, {copyA, copyA, copyA}), 0, std::nullopt, 0, {}, false, true},
        {"header gone, copy 2 given", Image(noHeader, {Damaged(copyA), copyA, copyA}), kCopies[1], u"volume A", 1,
         {false, true, true}, false, false},
        {"header gone, copy given where none is", Image(noHeader, {copyA, {}, copyA}), kCopies[1], std::nullopt, 0, {},
         false, false},
        {"header gone, copy given one sector off", Image(noHeader, {copyA, copyA, copyA}), kCopies[1] + 512, std::nullopt,
         0, {}, false, false},
        {"header's copies all damaged, copy given", Image(header, {Damaged(copyA), Damaged(copyA), copyA}), kCopies[2],
         u"volume A", 2, {false, false, true}, false, true},
    };
    for (const Case& c : cases) {
        const std::optional<VolumeInfo> info = ReadVolumeInfo(MemoryReader(c.image), c.copyOffset);
        // Information must be present exactly when a description is expected; cases without it
        // stop here, so their other expected fields are never checked.
        ASSERT_EQ(info.has_value(), c.description.has_value()) << c.what;
        if (!info)
            continue;
        EXPECT_EQ(info->description, c.description) << c.what;
        EXPECT_EQ(info->chosenCopy, c.chosen) << c.what;
        std::vector<bool> intact;
        std::vector<std::uint64_t> offsets;
        for (const MetadataCopyState& copy : info->copies) {
            intact.push_back(copy.intact);
            offsets.push_back(copy.offset);
        }
        EXPECT_EQ(intact, c.intact) << c.what;
        // The copy offsets are expected to be the three kCopies in order, including the headerless
        // cases where no header names them.
        EXPECT_EQ(offsets, std::vector<std::uint64_t>(kCopies.begin(), kCopies.end())) << c.what;
        EXPECT_EQ(info->copiesDisagree, c.disagree) << c.what;
        // Nothing of the other volume's copy is mixed into the chosen one's.
        const bool isA = info->description == u"volume A";
        EXPECT_EQ(info->volumeGuid, isA ? kVolumeA : kVolumeB) << c.what;
        ASSERT_EQ(info->protectors.size(), 1u) << c.what;
        EXPECT_EQ(info->protectors[0].kind, isA ? ProtectorKind::RecoveryPassword : ProtectorKind::Password) << c.what;
        // Zero for volume B because its block never set created, so A's creation time must not
        // carry over into a report chosen from B's copy.
        EXPECT_EQ(info->created, isA ? a.created : 0u) << c.what;
        // The header's sector size where it is read; none known without it.
        EXPECT_EQ(info->fromHeader, c.fromHeader) << c.what;
        EXPECT_EQ(info->bytesPerSector, c.fromHeader ? 4096u : 0u) << c.what;
        // Both volumes share method 0x8004 and kVolumeSize, so these two hold whichever copy was
        // chosen.
        EXPECT_EQ(info->method, 0x8004) << c.what;
        EXPECT_EQ(info->volumeSize, kVolumeSize) << c.what;
    }
}

// The form and the size as the scan and the decryption take them, from the header or, without
// it, from the metadata.
TEST(VolumeInfo, FormAndSize)
{
    const Bytes noHeader(512, 0);
    fve_fixture::Block toGo = BlockOf(kVolumeA, {});
    toGo.relocatedSectors = 32;  // more than the 16 of the NTFS forms
    fve_fixture::Block vista = BlockOf(kVolumeA, {});
    // The headerless cases below can take the form only from the metadata: version 1 here, and the
    // relocated sector count above.
    vista.version = 1;
    struct Case {
        const char* what;
        Bytes image;
        std::uint64_t copyOffset;
        VolumeForm form;
        std::uint64_t volumeSize;
    };
    // To Go: a FAT total of 60 sectors gives 60 × 512 = 30720 bytes. Vista: an NTFS total of 62
    // sectors plus the backup boot sector gives 63 × 512 = 32256, and the header's second
    // argument, 0x2000 / 512 = 16, is the first copy's sector. Without a header, the size is the
    // metadata's kVolumeSize.
    const Case cases[] = {
        {"Windows 7: the metadata's size", Image(fve_fixture::Windows7Header(kCopies), {fve_fixture::MetadataBlock(BlockOf(kVolumeA, {}))}),
         0, VolumeForm::Windows7, kVolumeSize},
        {"To Go: the FAT total", Image(fve_fixture::ToGoHeader(60, kCopies), {fve_fixture::MetadataBlock(toGo)}), 0,
         VolumeForm::ToGo, 60 * 512},
        {"Vista: NTFS total plus the backup boot sector",
         Image(fve_fixture::VistaHeader(62, kCopies[0] / 512), {fve_fixture::MetadataBlock(vista)}), 0, VolumeForm::Vista,
         63 * 512},
        {"To Go without its header", Image(noHeader, {fve_fixture::MetadataBlock(toGo)}), kCopies[0], VolumeForm::ToGo,
         kVolumeSize},
        {"Vista without its header", Image(noHeader, {fve_fixture::MetadataBlock(vista)}), kCopies[0], VolumeForm::Vista,
         kVolumeSize},
    };
    for (const Case& c : cases) {
        const std::optional<VolumeInfo> info = ReadVolumeInfo(MemoryReader(c.image), c.copyOffset);
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->form, c.form) << c.what;
        EXPECT_EQ(info->volumeSize, c.volumeSize) << c.what;
        // The encrypted size is expected to be kVolumeSize, the metadata's size, even where the
        // header records a different volume size.
        EXPECT_EQ(info->encryptedSize, kVolumeSize) << c.what;
    }
}

// Foreign, empty or cut-short places give no information, and reading never leaves them.
TEST(VolumeInfo, NoVolume)
{
    const Bytes whole = Image(fve_fixture::Windows7Header(kCopies), {fve_fixture::MetadataBlock(BlockOf(kVolumeA, {}))});
    // A zero-filled image whose first sector has a short jump, the NTFS OEM name and the 0x55 0xAA
    // signature at 510.
    Bytes ntfs(kVolumeSize, 0);
    std::memcpy(ntfs.data(), "\xEB\x52\x90NTFS    ", 11);
    ntfs[510] = 0x55;
    ntfs[511] = 0xAA;
    // Six images: empty, 100 bytes, all zeros, NTFS, a Windows 7 header alone, and the header plus
    // only the first 100 bytes of the first copy; each is read with no offset and with kCopies[0],
    // which lies past the end of the three shortest.
    for (const Bytes& image : {Bytes{}, Bytes(100, 0), Bytes(kVolumeSize, 0), ntfs, Bytes(whole.begin(), whole.begin() + 512),
                               Bytes(whole.begin(), whole.begin() + kCopies[0] + 100)}) {
        EXPECT_FALSE(ReadVolumeInfo(MemoryReader(image)).has_value()) << image.size();
        EXPECT_FALSE(ReadVolumeInfo(MemoryReader(image), kCopies[0]).has_value()) << image.size();
    }
}

}  // namespace
