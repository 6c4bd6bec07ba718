// The BitLocker sector-range scanner on image-file disks: one table of disk layouts and ranges with
// the signals, reads and result each must give, then stopping, refusals, failures, the real volumes
// and the cross-thread path the main window uses.
#include "disk_folder.h"
#include "scan/cbitlockerpartitionscanner.h"
#include "test_volumes.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr DWORDLONG kBlock = 13107200;        // 12.5 MiB
constexpr DWORDLONG kBlockSectors = 25600;
constexpr DWORDLONG kMax = ~DWORDLONG{0};
const char* const kDisk0 = "\\\\.\\PHYSICALDRIVE0";

using Bytes = std::vector<std::uint8_t>;
using Reads = std::vector<std::pair<DWORDLONG, std::uint32_t>>;

Bytes BootSector(std::uint8_t jumpTarget, const char* oem)
{
    Bytes s = SignedSector();
    s[0] = 0xEB;
    s[1] = jumpTarget;
    s[2] = 0x90;
    std::memcpy(s.data() + 3, oem, 8);
    return s;
}

Bytes ToGoHeader(std::uint32_t totalSectors)
{
    Bytes s = BootSector(0x58, "MSWIN4.1");
    PutLe32(s, 32, totalSectors);
    return s;
}

Bytes VistaHeader(std::uint64_t totalSectors)
{
    Bytes s = BootSector(0x52, "-FVE-FS-");
    PutLe64(s, 40, totalSectors);
    return s;
}

Bytes Windows7Header(std::uint64_t metadataOffset)
{
    Bytes s = BootSector(0x58, "-FVE-FS-");
    PutLe64(s, 176, metadataOffset);
    return s;
}

Bytes MetadataBlock(std::uint64_t volumeSize, const char* signature = "-FVE-FS-")
{
    Bytes b(512, 0);
    std::memcpy(b.data(), signature, 8);
    PutLe64(b, 16, volumeSize);
    return b;
}

Bytes Head(Bytes b, std::size_t n)
{
    b.resize(n);
    return b;
}

QString Found(DWORDLONG sector, BYTE type, DWORDLONG size)
{
    return QStringLiteral("found %1 %2 %3").arg(sector).arg(type, 2, 16, QLatin1Char('0')).arg(size);
}

struct Placement {
    DWORDLONG offset;
    Bytes bytes;
};

struct ScanCase {
    const char* name;
    DWORDLONG diskBytes;
    std::vector<Placement> placements;
    DWORDLONG startSector;
    DWORDLONG sectorCount;
    QStringList found;
    Reads firstReads;  // the reads the scan must begin with
    DWORDLONG result;
    ScanOutcome outcome;
};

const std::vector<ScanCase>& ScanCases()
{
    static const std::vector<ScanCase> cases = {
        {"range shorter than a block is one request", 1 << 20, {}, 0, 2048, {}, {{0, 1 << 20}}, 1 << 20,
         ScanOutcome::Completed},
        {"last block is a request for the remainder", 30 << 20, {}, 0, kBlockSectors + 100, {},
         {{0, kBlock}, {kBlock, 51200}}, kBlock + 51200, ScanOutcome::Completed},
        {"header at the range's first sector", 1 << 20, {{100 * 512, ToGoHeader(8)}}, 100, 50,
         {Found(100, 0xFB, 4096)}, {{51200, 25600}, {55296, 21504}}, 25600, ScanOutcome::Completed},
        {"header inside a later block", 30 << 20, {{(kBlockSectors + 37) * 512, ToGoHeader(16)}}, 0, 2 * kBlockSectors,
         {Found(kBlockSectors + 37, 0xFB, 8192)},
         {{0, kBlock}, {kBlock, kBlock}, {(kBlockSectors + 53) * 512, (kBlockSectors - 53) * 512}}, 2 * kBlock,
         ScanOutcome::Completed},
        {"EB 52 90 size from its total sectors, resumed behind it", 600000000,
         {{10 * 512, VistaHeader(1000000)}, {1000010 * 512, VistaHeader(8)}}, 0, 1100000,
         {Found(10, 0xFB, 512000000), Found(1000010, 0xFB, 4096)}, {{0, kBlock}, {512005120, kBlock}}, 563200000,
         ScanOutcome::Completed},
        {"EB 58 90 size from its metadata block", 4 << 20,
         {{8 * 512, Windows7Header(0x10000)}, {8 * 512 + 0x10000, MetadataBlock(1 << 20)}, {2056 * 512, ToGoHeader(8)}},
         0, 8192, {Found(8, 0xF7, 1 << 20), Found(2056, 0xFB, 4096)}, {{0, 4 << 20}, {2056 * 512, (4 << 20) - 2056 * 512}},
         4 << 20, ScanOutcome::Completed},
        {"EB 58 90 metadata offset past the end gives size 0, next sector examined", 1 << 20,
         {{4 * 512, Windows7Header(1ULL << 40)}, {5 * 512, ToGoHeader(8)}}, 0, 2048,
         {Found(4, 0xF7, 0), Found(5, 0xFB, 4096)}, {{0, 1 << 20}, {6656, (1 << 20) - 6656}}, 1 << 20,
         ScanOutcome::Completed},
        {"EB 58 90 metadata offset near 2^64 gives size 0", 1 << 20,
         {{4 * 512, Windows7Header(kMax - 100)}, {5 * 512, ToGoHeader(8)}}, 0, 2048,
         {Found(4, 0xF7, 0), Found(5, 0xFB, 4096)}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"EB 58 90 metadata block without its signature gives size 0", 1 << 20,
         {{8 * 512, Windows7Header(0x10000)}, {8 * 512 + 0x10000, MetadataBlock(1 << 19, "-FVE-FS_")},
          {20 * 512, ToGoHeader(8)}},
         0, 2048, {Found(8, 0xF7, 0), Found(20, 0xFB, 4096)}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"EB 58 90 metadata block cut off by the device's end gives size 0", 1 << 20,
         {{8 * 512, Windows7Header((1 << 20) - 100 - 8 * 512)}, {(1 << 20) - 100, Head(MetadataBlock(4096), 100)},
          {9 * 512, ToGoHeader(8)}},
         0, 2048, {Found(8, 0xF7, 0), Found(9, 0xFB, 4096)}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"two volumes back to back", 1 << 20, {{0, ToGoHeader(16)}, {16 * 512, ToGoHeader(16)}}, 0, 2048,
         {Found(0, 0xFB, 8192), Found(16, 0xFB, 8192)}, {{0, 1 << 20}, {8192, (1 << 20) - 8192}, {16384, (1 << 20) - 16384}},
         1 << 20, ScanOutcome::Completed},
        {"volume reaching past the range's end ends the scan", 1 << 20, {{0, ToGoHeader(1000000)}}, 0, 2048,
         {Found(0, 0xFB, 512000000)}, {{0, 1 << 20}}, 512000000, ScanOutcome::Completed},
        {"volume end inside a sector resumes at the next sector", 1 << 20,
         {{0, Windows7Header(0x10000)}, {0x10000, MetadataBlock(1000)}, {512, ToGoHeader(8)}, {1024, ToGoHeader(8)}},
         0, 2048, {Found(0, 0xF7, 1000), Found(2, 0xFB, 4096)}, {{0, 1 << 20}, {1024, (1 << 20) - 1024}}, 1 << 20,
         ScanOutcome::Completed},
        {"total sectors whose size passes 2^64 is no size", 1 << 20,
         {{3 * 512, VistaHeader(1ULL << 56)}, {4 * 512, ToGoHeader(8)}}, 0, 2048,
         {Found(3, 0xFB, 0), Found(4, 0xFB, 4096)}, {{0, 1 << 20}}, 1 << 20, ScanOutcome::Completed},
        {"skip that would pass 2^64 ends the scan", 1 << 20,
         {{512, VistaHeader((1ULL << 55) - 1)}, {1024, ToGoHeader(8)}}, 0, 2048,
         {Found(1, 0xFB, kMax - 511)}, {{0, 1 << 20}}, kMax, ScanOutcome::Completed},
        {"metadata size of 2^64 - 1 ends the scan", 1 << 20,
         {{0, Windows7Header(0x10000)}, {0x10000, MetadataBlock(kMax)}, {1024, ToGoHeader(8)}}, 0, 2048,
         {Found(0, 0xF7, kMax)}, {{0, 1 << 20}}, kMax, ScanOutcome::Completed},
        // Block 1 leaves a header at offset 1024 of the buffer; the device ends 1100 bytes into block 2
        // with the first 76 bytes of that header at the same offset. A partial sector is not examined,
        // so the stale rest of the buffer cannot complete it into a second find.
        {"partial last sector is not examined", kBlock + 1100,
         {{1024, ToGoHeader(0)}, {kBlock + 1024, Head(ToGoHeader(0), 76)}}, 0, 2 * kBlockSectors,
         {Found(2, 0xFB, 0)}, {{0, kBlock}, {kBlock, 1100}}, kBlock + 1536, ScanOutcome::DeviceEnded},
        {"range starting past the device's end", 1 << 20, {}, 4096, 100, {}, {}, 0, ScanOutcome::DeviceEnded},
    };
    return cases;
}

// Records every block the examiner is given.
class RecordingScanner : public CBitLockerPartitionScanner
{
public:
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

    void Attach(CBitLockerPartitionScanner* scanner)
    {
        QVERIFY(connect(scanner, SIGNAL(SignalOnFindBitBlockPartition(DWORDLONG, BYTE, DWORDLONG)), this,
                        SLOT(OnFound(DWORDLONG, BYTE, DWORDLONG))));
        QVERIFY(connect(scanner, SIGNAL(SignalOnStart()), this, SLOT(OnStart())));
        QVERIFY(connect(scanner, SIGNAL(SignalOnStop()), this, SLOT(OnStop())));
    }

public slots:
    void OnFound(DWORDLONG sector, BYTE type, DWORDLONG size) { events << Found(sector, type, size); }
    void OnStart() { events << QStringLiteral("start"); }
    void OnStop() { events << QStringLiteral("stop"); }
};

class BitLockerScannerTest : public QObject
{
    Q_OBJECT

private:
    static QStringList Framed(QStringList found)
    {
        found.prepend(QStringLiteral("start"));
        found.append(QStringLiteral("stop"));
        return found;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<DWORDLONG>("DWORDLONG");
        qRegisterMetaType<BYTE>("BYTE");
    }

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
        for (const Placement& p : c.placements)
            folder.WriteAt(0, p.offset, p.bytes);

        RecordingScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QVERIFY(scanner.Open(kDisk0, true));
        QCOMPARE(scanner.ScanRange(c.startSector, c.sectorCount), c.result);

        QCOMPARE(log.events, Framed(c.found));
        QVERIFY2(scanner.reads.size() >= c.firstReads.size(), "fewer reads than expected");
        for (std::size_t i = 0; i < c.firstReads.size(); ++i) {
            QCOMPARE(scanner.reads[i].first, c.firstReads[i].first);
            QCOMPARE(scanner.reads[i].second, c.firstReads[i].second);
        }
        QCOMPARE(scanner.ProcessedBytes(), c.result);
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
    }

    void stopDuringABlockDeliversThatBlocksRecordsThenOneStop()
    {
        DiskFolder folder;
        folder.CreateDisk(0, 3 * kBlock);
        folder.WriteAt(0, 5 * 512, Windows7Header(1ULL << 40));  // size 0: the block goes on
        folder.WriteAt(0, 9 * 512, Windows7Header(1ULL << 40));
        folder.WriteAt(0, (kBlockSectors + 1) * 512, ToGoHeader(8));

        CBitLockerPartitionScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QSignalSpy stops(&scanner, SIGNAL(SignalOnStop()));
        connect(&scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition, this, [&] { scanner.Stop(); },
                Qt::DirectConnection);
        QVERIFY(scanner.Open(kDisk0, true));
        QCOMPARE(scanner.ScanRange(0, 3 * kBlockSectors), kBlock);
        QCOMPARE(log.events, Framed({Found(5, 0xF7, 0), Found(9, 0xF7, 0)}));
        QCOMPARE(stops.count(), 1);
        QCOMPARE(scanner.LastOutcome(), ScanOutcome::Stopped);
    }

    void refusedCallsEmitNothing()
    {
        DiskFolder folder;
        folder.CreateDisk(0, 1 << 20);
        folder.WriteAt(0, 0, ToGoHeader(0));

        CBitLockerPartitionScanner closed;
        QSignalSpy closedStarts(&closed, SIGNAL(SignalOnStart()));
        QCOMPARE(closed.ScanRange(0, 100), DWORDLONG{0});
        QCOMPARE(closedStarts.count(), 0);

        CBitLockerPartitionScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QVERIFY(scanner.Open(kDisk0, true));
        QCOMPARE(scanner.ScanRange(0, 0), DWORDLONG{0});
        QVERIFY(log.events.isEmpty());

        DWORDLONG nested = 1;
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
        folder.WriteAt(0, 3 * 512, ToGoHeader(0));
        folder.WriteAt(0, 7 * 512, ToGoHeader(0));
        folder.WriteAt(0, (kBlockSectors + 3) * 512, ToGoHeader(0));

        PausingScanner scanner;
        SignalLog log;
        log.Attach(&scanner);
        QVERIFY(scanner.Open(kDisk0, true));
        DWORDLONG result = 0;
        std::thread worker([&] { result = scanner.ScanRange(0, 4 * kBlockSectors); });
        while (!scanner.inFirstBlock)
            std::this_thread::yield();
        QVERIFY(scanner.IsRunning());
        QCOMPARE(scanner.ProcessedBytes(), DWORDLONG{0});
        QCOMPARE(scanner.TotalBytes(), 4 * kBlock);
        scanner.Stop();
        scanner.proceed = true;
        worker.join();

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
        QCOMPARE(meta->methodCount() - first, 3);
        QCOMPARE(meta->method(first).methodSignature(), QByteArray("SignalOnFindBitBlockPartition(DWORDLONG,BYTE,DWORDLONG)"));
        QCOMPARE(meta->method(first + 1).methodSignature(), QByteArray("SignalOnStart()"));
        QCOMPARE(meta->method(first + 2).methodSignature(), QByteArray("SignalOnStop()"));
        QCOMPARE(scanner.qt_metacast("CBitLockerPartitionScanner"), static_cast<void*>(&scanner));
        QCOMPARE(scanner.qt_metacast("CDiskBlocksScanner"),
                 static_cast<void*>(static_cast<CDiskBlocksScanner*>(&scanner)));
        QVERIFY(scanner.qt_metacast("CFileOperate") == nullptr);
    }
};

QTEST_GUILESS_MAIN(BitLockerScannerTest)
#include "bitlocker_scanner_tests.moc"
