// The record a scan keeps to be continued: it reads back as written, and anything damaged or
// outside its disk is refused.
#include "recovery/scan_record.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kb::recovery;

namespace {

// A record valid in every respect (the first test parses it back), so each refusal case below
// starts from text that would be accepted and breaks one thing.
ScanRecord Sample()
{
    ScanRecord record;
    record.disk = "\\\\.\\PHYSICALDRIVE1";
    record.identity = {kb::platform::FileKind::BlockDevice, 5, 412, 2064};
    record.diskSectors = 1000000;
    record.start = 2048;
    record.end = 900000;
    record.position = 400000;
    // The first row gives sector, type and size only; the second also names its source and a
    // position, 300000 × 512 + 0x2100000 = 188203008, which the round trip must carry unchanged.
    record.rows = {{4097, 0xF7, 104857600}, {300000, 0xFB, 0, RowSource::Metadata, 300000ULL * 512 + 0x2100000}};
    record.unread = {{100000, 8}, {350000, 1}};
    return record;
}

}  // namespace

TEST(ScanRecord, ReadsBackWhatItWrites)
{
    const ScanRecord record = Sample();
    const std::optional<ScanRecord> read = ParseScanRecord(FormatScanRecord(record));
    ASSERT_TRUE(read);
    EXPECT_TRUE(SameDisk(*read, record));
    EXPECT_EQ(read->disk, record.disk);
    EXPECT_EQ(read->start, record.start);
    EXPECT_EQ(read->end, record.end);
    EXPECT_EQ(read->position, record.position);
    ASSERT_EQ(read->rows.size(), 2u);
    EXPECT_EQ(read->rows[1].type, 0xFB);
    EXPECT_EQ(read->rows[1].source, RowSource::Metadata);
    EXPECT_EQ(read->rows[1].metadataPosition, record.rows[1].metadataPosition);
    EXPECT_EQ(read->unread, record.unread);
}

TEST(ScanRecord, RefusesWhatIsDamagedOrOutsideItsDisk)
{
    struct Case {
        const char* name;
        std::function<void(ScanRecord&)> change;
        std::function<void(std::string&)> damage;
    };
    // A case either changes the record before formatting, so the text is well formed but a bound
    // is broken, or damages the text afterwards. Flipping bit 0 of the first digit after "position
    // " turns 400000 into 500000, still inside 2048..900000, so only a check over the text as a
    // whole can refuse it. The type is written in decimal, 0xF7 as 247, so 999 is past what a byte
    // holds.
    const std::vector<Case> cases = {
        {"flippedDigit", {}, [](std::string& text) { text[text.find("position ") + 9] ^= 1; }},
        {"cutShort", {}, [](std::string& text) { text.resize(text.size() - 10); }},
        {"unknownLine", {}, [](std::string& text) { text.insert(text.find('\n') + 1, "speed 3\n"); }},
        {"positionPastTheRange", [](ScanRecord& r) { r.position = r.end + 1; }, {}},
        {"positionBeforeTheRange", [](ScanRecord& r) { r.position = r.start - 1; }, {}},
        {"rangePastTheDisk", [](ScanRecord& r) { r.end = r.diskSectors + 1; }, {}},
        {"emptyRange", [](ScanRecord& r) { r.end = r.start; }, {}},
        {"typeTooLarge", {}, [](std::string& text) { text.replace(text.find("row 4097 247"), 12, "row 4097 999"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRecord record = Sample();
        // Each case fills only one of its two functions; the empty one is skipped.
        if (c.change)
            c.change(record);
        std::string text = FormatScanRecord(record);
        if (c.damage)
            c.damage(text);
        EXPECT_FALSE(ParseScanRecord(text));
    }
}

TEST(ScanRecord, SameDiskByIdentityOrNameAndSize)
{
    const ScanRecord a = Sample();
    ScanRecord b = a;
    b.disk = "/dev/sdb";
    EXPECT_TRUE(SameDisk(a, b)) << "the same device under another name";
    // Now both the name and the identity differ, so nothing ties b to a.
    b.identity.specialDevice = 2080;
    EXPECT_FALSE(SameDisk(a, b));
    // b starts again from a, keeping its name and size, while the identity alone changes.
    b = a;
    b.identity.specialDevice = 2080;
    EXPECT_TRUE(SameDisk(a, b)) << "the same name after the disk came back as another device";
    // With the identity already different, a size one sector larger leaves nothing that matches.
    b.diskSectors += 1;
    EXPECT_FALSE(SameDisk(a, b));
}

// A device number can stand for another disk of the same size later: the serial number tells them
// apart, and nothing of it can lead the name out of the record folder.
TEST(ScanRecord, FileNamesTellDisksApart)
{
    // The three numbers of an identity appear in the name in order, after "device" or "file" from
    // its kind, and an empty serial adds nothing.
    const kb::platform::FileIdentity device = {kb::platform::FileKind::BlockDevice, 0, 0, 2064};
    const kb::platform::FileIdentity image = {kb::platform::FileKind::Regular, 2049, 1234, 0};
    EXPECT_EQ(ScanRecordFileName(device, ""), "scan-device-0-0-2064.record");
    EXPECT_EQ(ScanRecordFileName(image, ""), "scan-file-2049-1234-0.record");
    EXPECT_NE(ScanRecordFileName(device, "WD-WCC4N1234567"), ScanRecordFileName(device, "WD-WCC4N7654321"));
    // Each '/', space and backslash of the serial becomes '_' while dots stay, so "../x y/\n"
    // gives ".._x_y__n", a name with no separator that could climb out of the folder.
    EXPECT_EQ(ScanRecordFileName(device, "../x y/\\n"), "scan-device-0-0-2064-.._x_y__n.record");
}
