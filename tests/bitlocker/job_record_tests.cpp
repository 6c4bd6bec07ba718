// The record kept beside a partial image: what it writes reads back the same, anything damaged or
// out of order is refused, and two runs count as one job only when source, volume and key agree.
#include "records/job_record.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kb;
using kb::salvage::ByteRange;

namespace {

// A record whose ranges are ordered, lie inside the 100 MiB volume, and keep each unreadable range
// inside a done range; the refusal cases break one of these rules at a time.
records::JobRecord Sample()
{
    records::JobRecord record;
    records::JobIdentity& id = record.identity;
    id.sourcePath = "/media/disk images/customer.img";
    id.source = {kb::platform::FileKind::Regular, 2049, 131, 0};
    id.sourceSize = 1u << 30;
    id.volumeOffset = 1u << 20;
    id.metadataOffset = 0x2195000;
    // GUID bytes 0, 17, 34 …, so flipping any single byte gives a different GUID.
    for (std::size_t i = 0; i < id.volumeGuid.size(); ++i)
        id.volumeGuid[i] = static_cast<std::uint8_t>(i * 17);
    id.volumeSize = 100u << 20;
    id.keyCheck = std::string(32, 'c') + std::string(32, '7');
    // Done covers [0, 48 MiB) and [64 MiB, 72 MiB), 56 MiB in all, with a gap from 48 to 64 MiB.
    record.done = {{0, 48u << 20}, {64u << 20, 8u << 20}};
    // 4096 lies in the first done range and 64 MiB + 1024 in the second.
    record.unreadable = {{4096, 512}, {(64u << 20) + 1024, 2048}};
    return record;
}

// SameJob judges the identity, and it can accept a different path, so the path and both range
// lists are compared directly too.
void ExpectSame(const records::JobRecord& a, const records::JobRecord& b)
{
    EXPECT_TRUE(records::SameJob(a.identity, b.identity));
    EXPECT_EQ(a.identity.sourcePath, b.identity.sourcePath);
    EXPECT_EQ(a.done, b.done);
    EXPECT_EQ(a.unreadable, b.unreadable);
}

}  // namespace

TEST(JobRecord, ReadsBackWhatItWrites)
{
    const records::JobRecord record = Sample();
    const std::optional<records::JobRecord> read = records::ParseJobRecord(records::FormatJobRecord(record));
    ASSERT_TRUE(read);
    ExpectSame(*read, record);
    // 48 MiB + 8 MiB = 56 MiB.
    EXPECT_EQ(read->DoneBytes(), 56u << 20);

    // Saved through a temporary and read from the file.
    const std::string path = ::testing::TempDir() + "job_record_test.record";
    // The same record also goes through a file, not only through a string.
    ASSERT_TRUE(records::SaveJobRecord(path, record));
    const std::optional<records::JobRecord> loaded = records::LoadJobRecord(path);
    ASSERT_TRUE(loaded);
    ExpectSame(*loaded, record);
    std::remove(path.c_str());
}

TEST(JobRecord, RefusesWhatIsDamagedOrDoesNotAddUp)
{
    struct Case {
        const char* name;
        std::function<void(records::JobRecord&)> change;  // a record that is written whole but wrong
        std::function<void(std::string&)> damage;  // bytes changed after it was written
    };
    // flippedDigit XORs one bit of the first digit after "volume_size "; the digit bytes 0x30–0x39
    // pair up under XOR 1 (0↔1 … 8↔9), so the text stays well formed. doneOverlapping starts the
    // second range at 40 MiB, inside [0, 48 MiB); donePastTheVolume ends it at 128 MiB, past 100
    // MiB; unreadableNotDone puts 50 MiB in the gap between the done ranges.
    const std::vector<Case> cases = {
        {"flippedDigit", {}, [](std::string& text) { text[text.find("volume_size ") + 12] ^= 1; }},
        {"cutShort", {}, [](std::string& text) { text.resize(text.size() / 2); }},
        {"noCheckLine", {}, [](std::string& text) { text.resize(text.rfind("crc32")); }},
        {"unknownLine", {}, [](std::string& text) { text.insert(0, "note 1\n"); }},
        {"empty", {}, [](std::string& text) { text.clear(); }},
        {"doneOutOfOrder", [](records::JobRecord& r) { std::swap(r.done[0], r.done[1]); }, {}},
        {"doneOverlapping", [](records::JobRecord& r) { r.done[1].offset = 40u << 20; }, {}},
        {"donePastTheVolume", [](records::JobRecord& r) { r.done[1].length = 64u << 20; }, {}},
        {"emptyRange", [](records::JobRecord& r) { r.done.push_back({90u << 20, 0}); }, {}},
        {"unreadableNotDone", [](records::JobRecord& r) { r.unreadable.push_back({50u << 20, 512}); }, {}},
        {"shortKeyCheck", [](records::JobRecord& r) { r.identity.keyCheck = "abc"; }, {}},
        {"noKeyCheck", [](records::JobRecord& r) { r.identity.keyCheck.clear(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::JobRecord record = Sample();
        // Changes go in before the record is formatted and damage after, so each case tests one
        // path to refusal.
        if (c.change)
            c.change(record);
        std::string text = records::FormatJobRecord(record);
        if (c.damage)
            c.damage(text);
        EXPECT_FALSE(records::ParseJobRecord(text));
    }
}

TEST(JobRecord, OneJobOnlyWhenSourceVolumeAndKeyAgree)
{
    struct Case {
        const char* name;
        std::function<void(records::JobIdentity&)> change;
        bool sameJob;
    };
    // The source may change its path or its device identity alone and still be the same job, but
    // not both; every volume and key field must match.
    const std::vector<Case> cases = {
        {"unchanged", [](records::JobIdentity&) {}, true},
        // A disk that came back under the same name, or the same file under another name.
        {"sameNameOtherDevice", [](records::JobIdentity& id) { id.source.inode = 99; }, true},
        {"sameFileOtherName", [](records::JobIdentity& id) { id.sourcePath = "/mnt/customer.img"; }, true},
        {"otherNameAndFile",
         [](records::JobIdentity& id) {
             id.sourcePath = "/mnt/other.img";
             id.source.inode = 99;
         },
         false},
        {"otherSourceSize", [](records::JobIdentity& id) { id.sourceSize += 512; }, false},
        {"otherOffset", [](records::JobIdentity& id) { id.volumeOffset += 512; }, false},
        {"otherGuid", [](records::JobIdentity& id) { id.volumeGuid[3] ^= 1; }, false},
        {"otherKey", [](records::JobIdentity& id) { id.keyCheck[0] = 'd'; }, false},
        {"otherSize", [](records::JobIdentity& id) { id.volumeSize -= 4096; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const records::JobIdentity original = Sample().identity;
        records::JobIdentity changed = original;
        c.change(changed);
        EXPECT_EQ(records::SameJob(original, changed), c.sameJob);
    }
}
