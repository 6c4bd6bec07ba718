// The entry walk over metadata bytes: unaligned sizes, nesting, and sizes that lie.
#include "fveformat/metadata_entries.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kb::bitlocker;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds one raw entry as the walk reads it: size, entry type and value type as little-endian
// 16-bit fields, then the bytes 1 and 0, then the value. The size is written as given and never
// checked against the value, so a case can state a size that lies; 8 plus the value length is the
// honest size.
Bytes Entry(std::uint16_t size, std::uint16_t entryType, std::uint16_t valueType, Bytes value)
{
    Bytes b = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
               static_cast<std::uint8_t>(entryType), static_cast<std::uint8_t>(entryType >> 8),
               static_cast<std::uint8_t>(valueType), static_cast<std::uint8_t>(valueType >> 8), 1, 0};
    for (std::uint8_t byte : value)
        b.push_back(byte);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(MetadataEntries, UnalignedEntriesOfUnknownTypesAreWalkedOver)
{
    // 11 is the 8-byte header plus 3 value bytes, so the second entry starts at the odd offset 11.
    // The walk must step by the stated size without rounding it, or the later entries are missed.
    const Bytes data = Join({Entry(11, 0x0007, 0x0002, {'a', 0, 0}),        // odd size
                             Entry(9, 0x7777, 0x7777, {0x42}),              // unknown types
                             Entry(8, kEntryFvek, kValueAesCcm, {})});
    const auto entries = ParseEntries(data.data(), data.size());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].entryType, 0x7777);
    // valueSize is the stated size less the 8-byte header: 9 − 8 = 1.
    EXPECT_EQ(entries[1].valueSize, 1u);
    EXPECT_EQ(entries[1].value[0], 0x42);
    EXPECT_EQ(entries[2].entryType, kEntryFvek);
}

// One malformed byte run, with the number of entries the walk should still return before it stops.
struct BrokenWalk {
    const char* name;
    Bytes data;
    std::size_t entriesBeforeTheBreak;
};

class MetadataEntryWalk : public ::testing::TestWithParam<BrokenWalk>
{
};

TEST_P(MetadataEntryWalk, StopsAtTheFirstImpossibleSize)
{
    const Bytes& data = GetParam().data;
    EXPECT_EQ(ParseEntries(data.data(), data.size()).size(), GetParam().entriesBeforeTheBreak);
}

// sizeZero: 0 cannot move the walk forward. sizeBelowHeader: 7 is less than the 8-byte header.
// sizePastTheEnd: 0xFFFF claims 65535 bytes where only 10 remain. truncatedHeader: 3 bytes are
// left, too few for a header. empty: no bytes give no entries. The last argument names each
// instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataEntryWalk,
    ::testing::Values(BrokenWalk{"sizeZero", Join({Entry(9, 7, 2, {1}), Entry(0, 7, 2, {})}), 1},
                      BrokenWalk{"sizeBelowHeader", Join({Entry(7, 7, 2, {})}), 0},
                      BrokenWalk{"sizePastTheEnd", Join({Entry(9, 7, 2, {1}), Entry(0xFFFF, 7, 2, {1, 2})}), 1},
                      BrokenWalk{"truncatedHeader", Join({Entry(9, 7, 2, {1}), Bytes{20, 0, 7}}), 1},
                      BrokenWalk{"empty", Bytes{}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataEntries, NestedEntriesFollowTheFixedPrefix)
{
    Bytes vmkValue(28, 0);  // GUID, FILETIME, u16, u16 protection type
    vmkValue[26] = 0x00;
    // The prefix's last 16-bit field is set to 0x0800, low byte first.
    vmkValue[27] = 0x08;
    const Bytes inner = Join({Entry(8 + 20, 0, kValueStretchKey, Bytes(20, 0xAB)), Entry(8 + 3, 0, kValueAesCcm, {1, 2, 3})});
    vmkValue.insert(vmkValue.end(), inner.begin(), inner.end());
    // The stated size is 8 + 28 prefix + 28 + 11 inner = 75. It fits 16 bits, which the cast
    // assumes.
    const Bytes data = Entry(static_cast<std::uint16_t>(8 + vmkValue.size()), kEntryVmk, kValueVmk, vmkValue);
    const auto top = ParseEntries(data.data(), data.size());
    ASSERT_EQ(top.size(), 1u);
    // NestedEntries skips the 28-byte prefix and walks the rest of the value the same way
    // ParseEntries walks the top level.
    const auto nested = NestedEntries(top[0]);
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0].valueType, kValueStretchKey);
    EXPECT_EQ(nested[1].valueSize, 3u);

    // A value shorter than its prefix has no nested entries, and no read past it.
    const Bytes shortVmk = Entry(8 + 10, kEntryVmk, kValueVmk, Bytes(10, 0));
    // 10 value bytes are fewer than the 28-byte prefix.
    EXPECT_TRUE(NestedEntries(ParseEntries(shortVmk.data(), shortVmk.size())[0]).empty());
}

}  // namespace
