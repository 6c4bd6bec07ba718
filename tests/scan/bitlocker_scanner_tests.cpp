// The BitLocker sector-range scanner on image-file disks: one table of disk layouts and ranges with
// the signals, reads and result each must give, then stopping, refusals, failures, the real volumes
// and the cross-thread path the main window uses.
#include "damaged_volume.h"
#include "disk_folder.h"
#include "fve_fixture.h"
#include "scan/cbitlockerpartitionscanner.h"
#include "test_volumes.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

// kBlock is 25,600 sectors of 512 bytes. The scanner hands OnData blocks of this size, as the
// firstReads columns show.
constexpr DWORDLONG kBlock = 13107200;        // 12.5 MiB
constexpr DWORDLONG kBlockSectors = 25600;
constexpr DWORDLONG kMax = ~DWORDLONG{0};
// Each test creates disk 0 in a DiskFolder and then opens the scanner on this device name.
const char* const kDisk0 = "\\\\.\\PHYSICALDRIVE0";

using Bytes = std::vector<std::uint8_t>;
using Reads = std::vector<std::pair<DWORDLONG, std::uint32_t>>;

// Bytes to write at a byte offset on disk 0.
struct Placement {
    DWORDLONG offset;
    Bytes bytes;
};
using Placements = std::vector<Placement>;

// Each volume is its header and one metadata copy 2 sectors in (Vista: the cluster after it),
// the other two copies named but absent.
constexpr DWORDLONG kCopyOffset = 1024;
// Three metadata offsets stored in each header. Only the first of them gets a block written at it.
const fve_fixture::Offsets kCopies = {kCopyOffset, 0x3000, 0x5000};

// VistaVolume passes version 1 and size 0. The other builders pass version 2 with a real size.
Bytes Block(DWORDLONG volumeSize, std::uint16_t version = 2)
{
    return fve_fixture::MetadataBlock({kCopies, volumeSize, 16, 0x7000, version});
}

// The header records totalSectors, and the block records totalSectors × 512 bytes. A volume of 8
// sectors is reported with size 4096.
Placements ToGoVolume(DWORDLONG at, std::uint32_t totalSectors)
{
    return {{at, fve_fixture::ToGoHeader(totalSectors, kCopies)}, {at + kCopyOffset, Block(totalSectors * 512ULL)}};
}

// The header holds the total sectors and the metadata's sector number (1024 / 512 = 2). The found
// size is (totalSectors + 1) × 512, because the backup boot sector is added.
Placements VistaVolume(DWORDLONG at, std::uint64_t totalSectors)
{
    return {{at, fve_fixture::VistaHeader(totalSectors, kCopyOffset / 512)}, {at + kCopyOffset, Block(0, 1)}};
}

// Only the metadata block carries the size here, so a broken or missing block means the header
// yields no volume.
Placements Windows7Volume(DWORDLONG at, DWORDLONG metadataSize)
{
    return {{at, fve_fixture::Windows7Header(kCopies)}, {at + kCopyOffset, Block(metadataSize)}};
}

// A 64 KiB volume whose header is gone: the copies of its metadata that are given, at 8, 20 and
// 40 KiB (unevenly apart, as on real volumes), and a fresh boot sector at its start when asked.
constexpr DWORDLONG kLostSize = 0x10000;
// Copy k of a lost volume sits at kLostCopies[k] from the volume's start.
const fve_fixture::Offsets kLostCopies = {0x2000, 0x5000, 0xA000};

// copies holds indices into kLostCopies. Each block written describes the same 64 KiB volume. With
// relocatedSectors 32 instead of 16, the find is reported as type 0xFB.
Placements LostVolume(DWORDLONG at, std::vector<int> copies, bool bootSector = false, std::uint32_t relocatedSectors = 16)
{
    Placements placed;
    if (bootSector)
        placed.push_back({at, SignedSector()});
    for (const int k : copies)
        placed.push_back({at + kLostCopies[static_cast<std::size_t>(k)],
                          fve_fixture::MetadataBlock({kLostCopies, kLostSize, relocatedSectors, 0xC000})});
    return placed;
}

// Used to break a single byte: byte 7 of a block to spoil its signature, or byte 0x50 of a copy to
// make it fail its CRC.
Bytes WithByte(Bytes b, std::size_t at, std::uint8_t value)
{
    b[at] = value;
    return b;
}

void Place(DiskFolder& folder, const Placements& placements)
{
    for (const Placement& p : placements)
        folder.WriteAt(0, p.offset, p.bytes);
}

Placements Join(std::initializer_list<Placements> parts)
{
    Placements all;
    for (const Placements& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Cuts a structure short, so only its first n bytes reach the disk.
Bytes Head(Bytes b, std::size_t n)
{
    b.resize(n);
    return b;
}

// The type is printed as two-digit hex, so Found(100, 0xFB, 4096) gives "found 100 fb 4096", the
// same text SignalLog builds from a signal.
QString Found(DWORDLONG sector, BYTE type, DWORDLONG size)
{
    return QStringLiteral("found %1 %2 %3").arg(sector).arg(type, 2, 16, QLatin1Char('0')).arg(size);
}

QString FoundFromMetadata(DWORDLONG sector, BYTE type, DWORDLONG size, DWORDLONG metadata)
{
    return Found(sector, type, size) + QStringLiteral(" from metadata at %1").arg(metadata);
}


// result is both ScanRange's return value and the expected ProcessedBytes. It can exceed
// sectorCount × 512 when a volume reaches past the range.
struct ScanCase {
    const char* name;
    DWORDLONG diskBytes;
    Placements placements;
    DWORDLONG startSector;
    DWORDLONG sectorCount;
    QStringList found;
    Reads firstReads;  // the reads the scan must begin with
    DWORDLONG result;
    ScanOutcome outcome;
};

const std::vector<ScanCase>& ScanCases()
{
    // Worked examples from the table. A ToGo volume at sector 100 with 8 sectors ends at 108 × 512
    // = 55296, so the scan resumes there with the range's remaining 21504 bytes. The first Vista
    // volume at sector 10 spans 512000512 bytes and ends at 512005632, which is sector 1000011,
    // where the second volume starts. The Windows 7 volume at sector 8 with 1 MiB ends at sector
    // 2056.
    static const std::vector<ScanCase> cases = {
        {"range shorter than a block is one request", 1 << 20, {}, 0, 2048, {}, {{0, 1 << 20}}, 1 << 20,
         ScanOutcome::Completed},
        {"last block is a request for the remainder", 30 << 20, {}, 0, kBlockSectors + 100, {},
         {{0, kBlock}, {kBlock, 51200}}, kBlock + 51200, ScanOutcome::Completed},
        {"header at the range's first sector", 1 << 20, ToGoVolume(100 * 512, 8), 100, 50,
         {Found(100, 0xFB, 4096)}, {{51200, 25600}, {55296, 21504}}, 25600, ScanOutcome::Completed},
        {"header inside a later block", 30 << 20, ToGoVolume((kBlockSectors + 37) * 512, 16), 0, 2 * kBlockSectors,
         {Found(kBlockSectors + 37, 0xFB, 8192)},
         {{0, kBlock}, {kBlock, kBlock}, {(kBlockSectors + 53) * 512, (kBlockSectors - 53) * 512}}, 2 * kBlock,
         ScanOutcome::Completed},
        // NTFS leaves the backup boot sector at the end out of its total.
        {"EB 52 90 size from its total sectors and the backup boot sector, resumed behind it", 600000000,
         Join({VistaVolume(10 * 512, 1000000), VistaVolume(1000011 * 512, 8)}), 0, 1100000,
         {Found(10, 0xFB, 512000512), Found(1000011, 0xFB, 4608)}, {{0, kBlock}, {512005632, kBlock}}, 563200000,
         ScanOutcome::Completed},
        {"EB 58 90 size from its metadata block", 4 << 20, Join({Windows7Volume(8 * 512, 1 << 20), ToGoVolume(2056 * 512, 8)}),
         0, 8192, {Found(8, 0xF7, 1 << 20), Found(2056, 0xFB, 4096)}, {{0, 4 << 20}, {2056 * 512, (4 << 20) - 2056 * 512}},
         4 << 20, ScanOutcome::Completed},
        {"metadata offsets past the end: no volume, next sector examined", 1 << 20,
         Join({{{4 * 512, fve_fixture::Windows7Header({1ULL << 40, 1ULL << 41, 1ULL << 42})}}, ToGoVolume(5 * 512, 8)}), 0,
         2048, {Found(5, 0xFB, 4096)}, {{0, 1 << 20}, {6656, (1 << 20) - 6656}}, 1 << 20, ScanOutcome::Completed},
        {"metadata offsets near 2^64: no volume", 1 << 20,
         Join({{{4 * 512, fve_fixture::Windows7Header({kMax - 100, kMax, kMax - 511})}}, ToGoVolume(5 * 512, 8)}), 0, 2048,
         {Found(5, 0xFB, 4096)}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"metadata block without its signature: no volume", 1 << 20,
         Join({{{8 * 512, fve_fixture::Windows7Header(kCopies)}, {8 * 512 + kCopyOffset, WithByte(Block(1 << 19), 7, '_')}},
               ToGoVolume(20 * 512, 8)}),
         0, 2048, {Found(20, 0xFB, 4096)}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"metadata block cut off by the device's end: no volume", 1 << 20,
         Join({{{8 * 512, fve_fixture::Windows7Header({(1 << 20) - 100 - 8 * 512, 0, 0})},
                {(1 << 20) - 100, Head(Block(4096), 100)}},
               ToGoVolume(9 * 512, 8)}),
         0, 2048, {Found(9, 0xFB, 4096)}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"header whose metadata is gone: no volume", 1 << 20, {{4 * 512, fve_fixture::Windows7Header(kCopies)}}, 0, 2048,
         {}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"FAT32 boot sector named MSWIN4.1 is no volume", 1 << 20,
         {{0, [] {
               // The same ToGo header with bytes 0x1A8 to 0x1CF cleared must not count as a
               // volume.
               Bytes fat32 = fve_fixture::ToGoHeader(2048, kCopies);
               std::fill(fat32.begin() + 0x1A8, fat32.begin() + 0x1D0, 0);
               return fat32;
           }()}},
         0, 2048, {}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"two volumes back to back", 1 << 20, Join({ToGoVolume(0, 16), ToGoVolume(16 * 512, 16)}), 0, 2048,
         {Found(0, 0xFB, 8192), Found(16, 0xFB, 8192)}, {{0, 1 << 20}, {8192, (1 << 20) - 8192}, {16384, (1 << 20) - 16384}},
         1 << 20, ScanOutcome::Completed},
        {"volume reaching past the range's end ends the scan", 1 << 20, ToGoVolume(0, 1000000), 0, 2048,
         {Found(0, 0xFB, 512000000)}, {{0, 1 << 20}}, 512000000, ScanOutcome::Completed},
        {"volume end inside a sector resumes at the next sector", 1 << 20,
         Join({{{0, fve_fixture::Windows7Header({0x3000, 0x5000, 0x7000})},
                {0x3000, fve_fixture::MetadataBlock({{0x3000, 0x5000, 0x7000}, 1000})}},
               ToGoVolume(1024, 8)}),
         0, 2048, {Found(0, 0xF7, 1000), Found(2, 0xFB, 4096)},
         {{0, 1 << 20}, {1024, (1 << 20) - 1024}}, 1 << 20, ScanOutcome::Completed},
        {"EB 52 90 total sectors whose size passes 2^64: no volume", 1 << 20,
         Join({VistaVolume(3 * 512, 1ULL << 56), ToGoVolume(4 * 512, 8)}), 0, 2048, {Found(4, 0xFB, 4096)}, {{0, 1 << 20}},
         1 << 20, ScanOutcome::Completed},
        {"skip that would pass 2^64 ends the scan", 1 << 20, Join({Windows7Volume(512, kMax - 511), ToGoVolume(1024, 8)}),
         0, 2048, {Found(1, 0xF7, kMax - 511)}, {{0, 1 << 20}}, kMax, ScanOutcome::Completed},
        {"metadata size of 2^64 - 1 ends the scan", 1 << 20, Join({Windows7Volume(0, kMax), ToGoVolume(2048, 8)}), 0, 2048,
         {Found(0, 0xF7, kMax)}, {{0, 1 << 20}}, kMax, ScanOutcome::Completed},
        // Block 1 leaves a header at offset 1024 of the buffer; the device ends 1100 bytes into block 2
        // with the first 76 bytes of that header at the same offset. A partial sector is not examined,
        // so the stale rest of the buffer cannot complete it into a second find.
        {"partial last sector is not examined", kBlock + 1100,
         {{1024, fve_fixture::ToGoHeader(0, kCopies)}, {1024 + kCopyOffset, Block(0)},
          {kBlock + 1024, Head(fve_fixture::ToGoHeader(0, kCopies), 76)}},
         0, 2 * kBlockSectors, {Found(2, 0xFB, 0)}, {{0, kBlock}, {kBlock, 1100}}, kBlock + 1536, ScanOutcome::DeviceEnded},
        {"volume found from its metadata when its header is gone", 1 << 20, LostVolume(101 * 512, {0, 1, 2}), 0, 2048,
         {FoundFromMetadata(101, 0xF7, kLostSize, 101 * 512 + 0x2000)}, {{0, 1 << 20}, {229 * 512, (1 << 20) - 229 * 512}},
         1 << 20, ScanOutcome::Completed},
        {"found from its later copies when the first is gone too", 1 << 20, LostVolume(101 * 512, {1, 2}), 0, 2048,
         {FoundFromMetadata(101, 0xF7, kLostSize, 101 * 512 + 0x5000)}, {{0, 1 << 20}, {229 * 512, (1 << 20) - 229 * 512}},
         1 << 20, ScanOutcome::Completed},
        {"a large relocated area says To Go", 1 << 20, LostVolume(101 * 512, {0, 1}, false, 32), 0, 2048,
         {FoundFromMetadata(101, 0xFB, kLostSize, 101 * 512 + 0x2000)}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        // Of the three starts one copy allows, only the one whose volume ends on the device, and
        // of those the one with a boot sector: 0x2000 + 0x5000 - 0xA000 is before the disk.
        {"one copy left: found at the start that has a boot sector", 1 << 20, LostVolume(8 * 512, {1}, true), 0, 2048,
         {FoundFromMetadata(8, 0xF7, kLostSize, 8 * 512 + 0x5000)}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"one copy left that fails its CRC: no volume", 1 << 20,
         {{8 * 512, SignedSector()}, {8 * 512 + 0x5000, WithByte(LostVolume(0, {1})[0].bytes, 0x50, 1)}}, 0, 2048, {},
         {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"one copy left whose volume passes the device's end: no volume", 1 << 20,
         LostVolume((1 << 20) - 0x8000, {1}, true), 0, 2048, {}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"stray sector starting -FVE-FS-: no volume", 1 << 20,
         {{77 * 512, WithByte(Bytes(512, 'x'), 0, '-')}, {78 * 512, [] {
               // Sector 78 holds only the eight-character string and zeros. Sector 77 begins with
               // a single '-' followed by 'x' filler.
               Bytes b(512, 0);
               std::memcpy(b.data(), "-FVE-FS-", 8);
               return b;
           }()}},
         0, 2048, {}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"copies whose volume would start before the range: no volume", 1 << 20, LostVolume(101 * 512, {0, 1, 2}), 102, 1900,
         {}, {{102 * 512, 1900 * 512}}, 1900 * 512, ScanOutcome::Completed},
        {"volume found by its header is not listed again from its copies", 1 << 20,
         Join({{{101 * 512, fve_fixture::Windows7Header(kLostCopies)}}, LostVolume(101 * 512, {0, 1, 2})}), 0, 2048,
         {Found(101, 0xF7, kLostSize)}, {{0, 1 << 20}, {229 * 512, (1 << 20) - 229 * 512}}, 1 << 20,
         ScanOutcome::Completed},
        {"range starting past the device's end", 1 << 20, {}, 4096, 100, {}, {}, 0, ScanOutcome::DeviceEnded},
    };
    return cases;
}

// Records every block the examiner is given.
class RecordingScanner : public CBitLockerPartitionScanner
{
public:
    // The position and length of each OnData call, in order. scansTheRange compares the first of
    // them against firstReads.
    Reads reads;

protected:
    DWORDLONG OnData(DWORDLONG position, const BYTE* data, std::uint32_t length) override
    {
        reads.emplace_back(position, length);
        return CBitLockerPartitionScanner::OnData(position, data, length);
    }
};

// Blocks the scan inside its first block until the test lets it go on.
class PausingScanner : public CBitLockerPartitionScanner
{
public:
    std::atomic<bool> inFirstBlock{false};
    std::atomic<bool> proceed{false};

protected:
    DWORDLONG OnData(DWORDLONG position, const BYTE* data, std::uint32_t length) override
    {
        // exchange returns the old value, so only the first OnData call spins until proceed is
        // set. Later blocks pass straight through.
        if (!inFirstBlock.exchange(true))
            while (!proceed)
                std::this_thread::yield();
        return CBitLockerPartitionScanner::OnData(position, data, length);
    }
};

}  // namespace

// Receives the scanner's three signals through their exact string signatures and logs them in
// the order they arrive.
class SignalLog : public QObject
{
    Q_OBJECT

public:
    QStringList events;

    // The connections use SIGNAL/SLOT strings, so connect returns false unless the signatures
    // match exactly, DWORDLONG and BYTE spellings included. QVERIFY then fails the test and
    // returns from Attach. Four signals are connected: two kinds of find, start and stop.
    void Attach(CBitLockerPartitionScanner* scanner)
    {
        QVERIFY(connect(scanner, SIGNAL(SignalOnFindBitBlockPartition(DWORDLONG, BYTE, DWORDLONG)), this,
                        SLOT(OnFound(DWORDLONG, BYTE, DWORDLONG))));
        QVERIFY(connect(scanner, SIGNAL(SignalOnFindVolumeFromMetadata(DWORDLONG, BYTE, DWORDLONG, DWORDLONG)), this,
                        SLOT(OnFoundFromMetadata(DWORDLONG, BYTE, DWORDLONG, DWORDLONG))));
        QVERIFY(connect(scanner, SIGNAL(SignalOnStart()), this, SLOT(OnStart())));
        QVERIFY(connect(scanner, SIGNAL(SignalOnStop()), this, SLOT(OnStop())));
    }

public slots:
    void OnFound(DWORDLONG sector, BYTE type, DWORDLONG size) { events << Found(sector, type, size); }
    void OnFoundFromMetadata(DWORDLONG sector, BYTE type, DWORDLONG size, DWORDLONG metadata)
    {
        events << FoundFromMetadata(sector, type, size, metadata);
    }
    void OnStart() { events << QStringLiteral("start"); }
    void OnStop() { events << QStringLiteral("stop"); }
};

class BitLockerScannerTest : public QObject
{
    Q_OBJECT

private:
    // Every scan that emits start also emits stop last, so expected finds are compared between the
    // two.
    static QStringList Framed(QStringList found)
    {
        found.prepend(QStringLiteral("start"));
        found.append(QStringLiteral("stop"));
        return found;
    }

private slots:
    void initTestCase()
    {
        // Registering these names lets queued connections copy DWORDLONG and BYTE arguments when a
        // signal crosses threads, as in the worker-thread test.
        qRegisterMetaType<DWORDLONG>("DWORDLONG");
        qRegisterMetaType<BYTE>("BYTE");
    }

    // One row per table entry, named after the case. The row carries only an index into ScanCases.
    void scansTheRange_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < ScanCases().size(); ++i)
            QTest::newRow(ScanCases()[i].name) << static_cast<int>(i);
    }

    void scansTheRange()
    {
        QFETCH(int, index);
        const ScanCase& c = ScanCases()[static_cast<std::size_t>(index)];
        DiskFolder folder;
        folder.CreateDisk(0, c.diskBytes);
        Place(folder, c.placements);

        RecordingScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QVERIFY(scanner.Open(kDisk0, true));
        QCOMPARE(scanner.ScanRange(c.startSector, c.sectorCount), c.result);

        QCOMPARE(log.events, Framed(c.found));
        // Only the first reads are pinned down. Any reads after them are not checked.
        QVERIFY2(scanner.reads.size() >= c.firstReads.size(), "fewer reads than expected");
        for (std::size_t i = 0; i < c.firstReads.size(); ++i) {
            QCOMPARE(scanner.reads[i].first, c.firstReads[i].first);
            QCOMPARE(scanner.reads[i].second, c.firstReads[i].second);
        }
        QCOMPARE(scanner.ProcessedBytes(), c.result);
        // TotalBytes is the requested range in bytes, even when the device ends early or a volume
        // overshoots.
        QCOMPARE(scanner.TotalBytes(), c.sectorCount * 512);
        QCOMPARE(scanner.LastOutcome(), c.outcome);
        QVERIFY(!scanner.IsRunning());
    }

    void findsRealVolumesAtOddSectorsWithTheirRecordedSizes()
    {
        if (TestVolumesFolder().empty())
            QSKIP("KESTRIN_TEST_VOLUMES is not set: the real BitLocker volumes are not available");
        DiskFolder folder;
        const std::string windows7 = DecompressTestVolume("bitlk-aes-xts-128", folder.Path());
        const std::string toGo = DecompressTestVolume("bitlk-togo-aes-cbc-128", folder.Path());
        QVERIFY(!windows7.empty() && !toGo.empty());

        // 204800 sectors × 512 = 104857600 bytes. The second image is placed right behind the
        // first, and 777 spare sectors follow it.
        const DWORDLONG volumeSectors = 204800;  // both are 100 MiB
        const DWORDLONG first = 12345, second = first + volumeSectors;
        const DWORDLONG diskSectors = second + volumeSectors + 777;
        folder.CreateDisk(0, diskSectors * 512);
        folder.CopyFileInto(0, first * 512, windows7);
        folder.CopyFileInto(0, second * 512, toGo);

        CBitLockerPartitionScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QVERIFY(scanner.Open(kDisk0, true));
        QCOMPARE(scanner.ScanRange(0, diskSectors), diskSectors * 512);
        QCOMPARE(log.events, Framed({Found(first, 0xF7, 104857600), Found(second, 0xFB, 104857600)}));

        // From inside the To Go volume: its backup boot sector 6 sectors in is no second volume.
        CBitLockerPartitionScanner inside;
        SignalLog insideLog;
        insideLog.Attach(&inside);
        QVERIFY(inside.Open(kDisk0, true));
        // The scan starts one sector into the To Go volume, so its header is never examined. Any
        // find there would come from sectors inside it.
        inside.ScanRange(second + 1, diskSectors - second - 1);
        QCOMPARE(insideLog.events, Framed({}));
    }

    // Four volumes times three kinds of damage make twelve rows. keptCopy 1 zeroes copies 0 and 2.
    void findsRealVolumesWithoutTheirFirstSectorsFromTheirMetadata_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<bool>("zeroFirstMiB");
        QTest::addColumn<int>("keptCopy");  // -1: all three kept
        for (const char* name : {"bitlk-aes-cbc-128", "bitlk-aes-cbc-elephant-128", "bitlk-aes-xts-128", "bitlk-togo-aes-cbc-128"}) {
            QTest::addRow("%s, sectors 0-15 reformatted", name) << QString(name) << false << -1;
            QTest::addRow("%s, first MiB zeroed", name) << QString(name) << true << -1;
            QTest::addRow("%s, only copy 2 left", name) << QString(name) << false << 1;
        }
    }

    void findsRealVolumesWithoutTheirFirstSectorsFromTheirMetadata()
    {
        QFETCH(QString, volume);
        QFETCH(bool, zeroFirstMiB);
        QFETCH(int, keptCopy);
        if (TestVolumesFolder().empty())
            QSKIP("KESTRIN_TEST_VOLUMES is not set: the real BitLocker volumes are not available");
        DiskFolder folder;
        const std::string image = DecompressTestVolume(volume.toStdString(), folder.Path());
        QVERIFY(!image.empty());
        const DWORDLONG volumeBytes = QFileInfo(QString::fromStdString(image)).size();
        const DWORDLONG start = 12345;
        const DWORDLONG diskSectors = start + volumeBytes / 512 + 777;
        folder.CreateDisk(0, diskSectors * 512);
        VolumeDamage damage;
        damage.zeroFirstMiB = zeroFirstMiB;
        if (keptCopy >= 0)
            for (int k = 0; k < 3; ++k)
                if (k != keptCopy)
                    damage.zeroedCopies.push_back(k);
        // Returns the three copy offsets relative to the volume's start. These locate the expected
        // metadata find.
        const std::array<std::uint64_t, 3> copies = PlaceDamagedVolume(folder, 0, start, image, damage);
        const BYTE type = volume.contains("togo") ? 0xFB : 0xF7;

        CBitLockerPartitionScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QVERIFY(scanner.Open(kDisk0, true));
        QCOMPARE(scanner.ScanRange(0, diskSectors), diskSectors * 512);
        // max(keptCopy, 0) turns -1 (all kept) into copy 0, so the find is expected at the first
        // copy. Otherwise it is expected at the one kept copy.
        const DWORDLONG foundAt = start * 512 + copies[static_cast<std::size_t>(std::max(keptCopy, 0))];
        QCOMPARE(log.events, Framed({FoundFromMetadata(start, type, volumeBytes, foundAt)}));
    }

    void stopDuringABlockDeliversThatBlocksRecordsThenOneStop()
    {
        DiskFolder folder;
        folder.CreateDisk(0, 3 * kBlock);
        // Size 0: the block goes on.
        Place(folder, Join({Windows7Volume(5 * 512, 0), Windows7Volume(9 * 512, 0), ToGoVolume((kBlockSectors + 1) * 512, 8)}));

        CBitLockerPartitionScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QSignalSpy stops(&scanner, SIGNAL(SignalOnStop()));
        // A direct connection makes Stop run inside the first find's emit. The second find in the
        // same block is still delivered, then exactly one stop follows.
        connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition, this, [&] { scanner.Stop(); },
                Qt::DirectConnection);
        QVERIFY(scanner.Open(kDisk0, true));
        // Only the first block counts as processed, so the result is kBlock.
        QCOMPARE(scanner.ScanRange(0, 3 * kBlockSectors), kBlock);
        QCOMPARE(log.events, Framed({Found(5, 0xF7, 0), Found(9, 0xF7, 0)}));
        QCOMPARE(stops.count(), 1);
        QCOMPARE(scanner.LastOutcome(), ScanOutcome::Stopped);
    }

    void refusedCallsEmitNothing()
    {
        DiskFolder folder;
        folder.CreateDisk(0, 1 << 20);
        Place(folder, ToGoVolume(0, 0));

        CBitLockerPartitionScanner closed;
        QSignalSpy closedStarts(&closed, SIGNAL(SignalOnStart()));
        // A scanner that was never opened returns 0 and emits no start.
        QCOMPARE(closed.ScanRange(0, 100), DWORDLONG{0});
        QCOMPARE(closedStarts.count(), 0);

        CBitLockerPartitionScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QVERIFY(scanner.Open(kDisk0, true));
        // A zero-sector range returns 0 without emitting start or stop.
        QCOMPARE(scanner.ScanRange(0, 0), DWORDLONG{0});
        QVERIFY(log.events.isEmpty());

        DWORDLONG nested = 1;
        // A ScanRange called from inside SignalOnStart runs while the outer scan is active. It
        // returns 0 and emits nothing. The outer scan finishes its 10 sectors, which is 5120
        // bytes.
        connect(&scanner, &CBitLockerPartitionScanner::SignalOnStart, this, [&] { nested = scanner.ScanRange(0, 10); },
                Qt::DirectConnection);
        QCOMPARE(scanner.ScanRange(0, 10), DWORDLONG{5120});
        QCOMPARE(nested, DWORDLONG{0});
        QCOMPARE(log.events, Framed({Found(0, 0xFB, 0)}));
    }

    void readFailureOnTheFirstBlockGivesStartThenStop()
    {
        DiskFolder folder;
        CBitLockerPartitionScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        // Opening a folder succeeds but its first block cannot be read. The scan still frames an
        // empty result with start and stop, returns 0 and reports ReadFailed.
        QVERIFY(scanner.Open(folder.Path().c_str(), true));  // a folder opens but cannot be read
        QCOMPARE(scanner.ScanRange(0, 100), DWORDLONG{0});
        QCOMPARE(log.events, Framed({}));
        QCOMPARE(scanner.LastOutcome(), ScanOutcome::ReadFailed);
    }

    // The main window's path: the scan runs on another thread, the signals arrive queued in this
    // thread, and Stop, IsRunning and the counters are used from here while the worker runs.
    // A std::thread rather than the pool: its join is a synchronisation ThreadSanitizer can see,
    // which the uninstrumented Qt library's QFuture internals are not.
    void stopFromAnotherThreadWhileTheWorkerIsInABlock()
    {
        DiskFolder folder;
        folder.CreateDisk(0, 4 * kBlock);
        // Two finds lie in the first block and one in the second. Only the first two must arrive.
        Place(folder, Join({ToGoVolume(3 * 512, 0), ToGoVolume(7 * 512, 0), ToGoVolume((kBlockSectors + 3) * 512, 0)}));

        PausingScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QVERIFY(scanner.Open(kDisk0, true));
        DWORDLONG result = 0;
        std::thread worker([&] { result = scanner.ScanRange(0, 4 * kBlockSectors); });
        // Waits until the worker is held inside its first block. At that point nothing has been
        // processed yet and the total is already set.
        while (!scanner.inFirstBlock)
            std::this_thread::yield();
        QVERIFY(scanner.IsRunning());
        QCOMPARE(scanner.ProcessedBytes(), DWORDLONG{0});
        QCOMPARE(scanner.TotalBytes(), 4 * kBlock);
        // Stop is set before the held block is released, so the worker finishes that block and
        // then ends.
        scanner.Stop();
        scanner.proceed = true;
        worker.join();

        // SignalLog lives in this thread, so the worker's emits are queued. They only run when
        // sendPostedEvents delivers them.
        QVERIFY(log.events.isEmpty());  // queued: nothing arrives before this thread takes its events
        QCoreApplication::sendPostedEvents();
        QCOMPARE(result, kBlock);
        QCOMPARE(log.events, Framed({Found(3, 0xFB, 0), Found(7, 0xFB, 0)}));
        QCOMPARE(scanner.ProcessedBytes(), kBlock);
        QVERIFY(!scanner.IsRunning());
    }

    void metaObjectHasTheExactSignalsAndAnswersBothClassNames()
    {
        CBitLockerPartitionScanner scanner;
        const QMetaObject* meta = scanner.metaObject();
        const int first = meta->methodOffset();
        // Exactly four methods are added beyond the base class, in this order. Each test's
        // string-based connections rely on these exact signatures.
        QCOMPARE(meta->methodCount() - first, 4);
        QCOMPARE(meta->method(first).methodSignature(), QByteArray("SignalOnFindBitBlockPartition(DWORDLONG,BYTE,DWORDLONG)"));
        QCOMPARE(meta->method(first + 1).methodSignature(),
                 QByteArray("SignalOnFindVolumeFromMetadata(DWORDLONG,BYTE,DWORDLONG,DWORDLONG)"));
        QCOMPARE(meta->method(first + 2).methodSignature(), QByteArray("SignalOnStart()"));
        QCOMPARE(meta->method(first + 3).methodSignature(), QByteArray("SignalOnStop()"));
        QCOMPARE(scanner.qt_metacast("CBitLockerPartitionScanner"), static_cast<void*>(&scanner));
        // Asking for the base class name must return the base-class subobject's address, and an
        // unrelated name must give null.
        QCOMPARE(scanner.qt_metacast("CDiskBlocksScanner"),
                 static_cast<void*>(static_cast<CDiskBlocksScanner*>(&scanner)));
        QVERIFY(scanner.qt_metacast("CFileOperate") == nullptr);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication without a GUI. That gives the threaded test an
// event loop whose posted events it can deliver.
QTEST_GUILESS_MAIN(BitLockerScannerTest)
#include "bitlocker_scanner_tests.moc"
