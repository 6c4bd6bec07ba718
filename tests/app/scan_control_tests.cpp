// Starting, watching and stopping a sector-range scan from the recovery page.
#include "faulty_fuse_file.h"
#include "mainwindow_access.h"
#include "partition_fixture.h"
#include "scan/scan_progress_text.h"
#include "window_test_fixture.h"

#include <QtTest>

#include <unistd.h>

namespace {

const QString kNothingFound = "完成|未扫描到BitLocker分区";
const QString kFound =
    "完成|已扫描到BitLocker分区,您可以通过点击<恢复Bitlocker分区>按钮来恢复它;或者点击<Bitlocker分区解密>,通过密钥将分区解密为镜像文件";
constexpr int kGuardMs = 60000;  // a guard against hanging, not a measurement

}  // namespace

class ScanControlTest : public WindowTestFixture
{
    Q_OBJECT

private slots:
    void init()
    {
        OpenDisks();
        m_folder->CreateDisk(0, 512ULL * 40000);
        // A Vista-form volume of 2000 + 1 sectors: its header and its first metadata copy.
        m_folder->WriteAt(0, 512ULL * 30001, fve_fixture::VistaHeader(1999, 2));
        m_folder->WriteAt(0, 512ULL * 30003, fve_fixture::MetadataBlock({{1024, 0x3000, 0x5000}, 0, 16, 0, 1}));
        m_folder->CreateDisk(1, 8ULL << 30);  // long enough to stop in the middle (sparse)
        OpenWindow();
    }
    void cleanup() { CloseAll(); }

    void refusedStarts_data()
    {
        QTest::addColumn<int>("diskItem");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("removeDisk");
        QTest::addColumn<QString>("message");
        QTest::newRow("no disk selected") << 0 << 0 << 100 << false << "警告|请选择一个磁盘";
        QTest::newRow("start equal to end") << 1 << 100 << 100 << false << "警告|扇区值设置错误";
        QTest::newRow("start after end") << 1 << 200 << 100 << false << "警告|扇区值设置错误";
        QTest::newRow("end one past the disk") << 1 << 0 << 40001 << false << "警告|扇区值设置错误";
        QTest::newRow("disk gone") << 1 << 0 << 40000 << true << "警告|打开硬盘错误";
    }

    void refusedStarts()
    {
        QFETCH(int, diskItem);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, removeDisk);
        QFETCH(QString, message);
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, diskItem);
        f.spinBox_SectorStart->setValue(start);
        f.spinBox_SectorEnd->setValue(end);
        if (removeDisk)
            QFile::remove(QString::fromStdString(m_folder->DiskPath(0)));
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), QStringList({message}));
        QVERIFY(f.comboBox_HardDiskList->isEnabled());
        QCOMPARE(f.pushButton_Scan->text(), QString("开始扫描"));
    }

    void scanToTheEndOfTheDiskFindsTheVolume()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 1);
        f.spinBox_SectorStart->setValue(30000);
        QCOMPARE(f.spinBox_SectorEnd->value(), qulonglong(40000));  // end equal to the disk's size is accepted
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QCOMPARE(f.pushButton_Scan->text(), QString("停止扫描"));
        QVERIFY(!f.comboBox_HardDiskList->isEnabled());
        QVERIFY(!f.menuBar->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);

        QCOMPARE(m_prompts->Shown(), QStringList({kFound}));
        QCOMPARE(MainWindowAccess::StartSectors(*m_window), std::vector<DWORDLONG>{30001});
        QCOMPARE(MainWindowAccess::Types(*m_window), std::vector<BYTE>{0xFB});
        QCOMPARE(MainWindowAccess::Sizes(*m_window), std::vector<DWORDLONG>{1024000});
        QCOMPARE(f.pushButton_Scan->text(), QString("开始扫描"));
        QVERIFY(f.comboBox_HardDiskList->isEnabled());
        QVERIFY(f.label_Show->text().isEmpty());
        QVERIFY(f.label_ScanSpeed->text().isEmpty());
        QCOMPARE(f.progressBar->value(), 0);
    }

    void volumeFoundFromItsMetadataIsMarked()
    {
        // A 64 KiB volume at sector 20001 whose header is gone; two of its metadata copies left.
        const fve_fixture::Offsets copies = {0x2000, 0x5000, 0xA000};
        const DWORDLONG lost = 20001ULL * 512;
        for (const std::uint64_t copy : {copies[0], copies[2]})
            m_folder->WriteAt(0, lost + copy, fve_fixture::MetadataBlock({copies, 0x10000}));
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 1);
        f.spinBox_SectorStart->setValue(20000);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);

        QCOMPARE(MainWindowAccess::StartSectors(*m_window), (std::vector<DWORDLONG>{20001, 30001}));
        QCOMPARE(MainWindowAccess::MetadataPositions(*m_window), (std::vector<DWORDLONG>{lost + copies[0], 0}));
        QCOMPARE(f.tableWidget->item(0, 1)->text(), QString("NTFS(Bitlocker)(元数据)"));
        QCOMPARE(f.tableWidget->item(1, 1)->text(), QString("FAT(Bitlocker)"));
    }

    // The outcome tells what the scan found; rows listed from the partition table do not count.
    void outcomeCountsOnlyWhatTheScanFound_data()
    {
        QTest::addColumn<bool>("listedPartition");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing listed, nothing found") << false << kNothingFound;
        QTest::newRow("a listed partition, nothing found") << true << kNothingFound;
    }

    void outcomeCountsOnlyWhatTheScanFound()
    {
        QFETCH(bool, listedPartition);
        QFETCH(QString, message);
        if (listedPartition)
            m_folder->WriteAt(0, 0, TableSector({{0x07, 2048, 1000}}));
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 1);
        f.spinBox_SectorStart->setValue(100);
        f.spinBox_SectorEnd->setValue(101);  // a range of one sector
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
        QCOMPARE(m_prompts->Shown(), QStringList({message}));
        QCOMPARE(MainWindowAccess::Scanner(*m_window).TotalBytes(), DWORDLONG(512));
    }

    // A scan that cannot read its range reports where it stopped instead of an outcome.
    void unreadableRangeIsReported_data()
    {
        QTest::addColumn<bool>("shrinkDisk");
        QTest::addColumn<QString>("message");
        QTest::newRow("disk shorter than listed") << true << "错误|读取磁盘出错,扫描未完成:30000";
        QTest::newRow("read fails") << false << "错误|读取磁盘出错,扫描未完成:100";
    }

    void unreadableRangeIsReported()
    {
        QFETCH(bool, shrinkDisk);
        QFETCH(QString, message);
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 1);
        f.spinBox_SectorStart->setValue(100);
        const QString disk = QString::fromStdString(m_folder->DiskPath(0));
        if (shrinkDisk) {
            QVERIFY(QFile::resize(disk, 512LL * 30000));
        } else {
            QVERIFY(QFile::remove(disk));
            QVERIFY(QDir().mkdir(disk));  // opens, but every read fails
        }
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
        QCOMPARE(m_prompts->Shown(), QStringList({message}));
        QCOMPARE(f.pushButton_Scan->text(), QString("开始扫描"));
        QVERIFY(f.comboBox_HardDiskList->isEnabled());
    }

    // A failing disk (the kernel fails reads of seven sectors): the scan goes past them, finds the
    // volume behind them, and its closing message counts the sectors not read and gives the first
    // ranges by start sector and count: each failing sector alone, since what the scan jumped over
    // after it was read back.
    void unreadSectorsAreSummedUpInTheOutcome()
    {
        const std::string image = m_folder->Path() + "/image0";
        QVERIFY(QFile::rename(QString::fromStdString(m_folder->DiskPath(0)), QString::fromStdString(image)));
        FaultyFuseFile disk(image);
        if (disk.Path().empty())
            QSKIP(qPrintable("no FUSE file system could be mounted here (" + QString::fromStdString(disk.WhyNot()) + ")"));
        QCOMPARE(::symlink(disk.Path().c_str(), m_folder->DiskPath(0).c_str()), 0);
        const std::vector<DWORDLONG> bad = {1000, 3000, 5000, 7000, 9000, 11000, 13000};
        for (const DWORDLONG sector : bad)
            disk.Fail(sector * 512, 512);

        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 1);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);

        QCOMPARE(m_prompts->Shown(), QStringList({kFound + "\n有 7 个扇区无法读取,已跳过:扇区 1000 起 1 个;扇区 3000 起 1 个;"
                                                            "扇区 5000 起 1 个;扇区 7000 起 1 个;扇区 9000 起 1 个;等共 7 段"}));
        QCOMPARE(MainWindowAccess::StartSectors(*m_window), std::vector<DWORDLONG>{30001});
        for (const DWORDLONG sector : bad)
            QVERIFY(disk.FailuresIn(sector * 512, 512) > 0);
    }

    // A second press stops the scan; pressed before the scan has even started, it is kept until it has.
    void secondPressStops_data()
    {
        QTest::addColumn<bool>("waitUntilRunning");
        QTest::newRow("while running") << true;
        QTest::newRow("between launch and start") << false;
    }

    void secondPressStops()
    {
        QFETCH(bool, waitUntilRunning);
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 2);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        if (waitUntilRunning)
            QTRY_VERIFY_WITH_TIMEOUT(MainWindowAccess::Scanner(*m_window).IsRunning(), kGuardMs);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QCOMPARE(f.pushButton_Scan->text(), QString("停止扫描"));  // until the scan reports its stop
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
        // Stopped where the next scan can go on from: the first sector not examined.
        const DWORDLONG processed = MainWindowAccess::Scanner(*m_window).ProcessedBytes();
        QCOMPARE(m_prompts->Shown(), QStringList({QString("完成|扫描已停止于扇区 %1").arg(processed / 512)}));
        QCOMPARE(f.pushButton_Scan->text(), QString("开始扫描"));
        QCOMPARE(MainWindowAccess::Scanner(*m_window).LastOutcome(), ScanOutcome::Stopped);
        QVERIFY(processed < (8ULL << 30));
    }

    void restoreIsRefusedWhileScanning()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 2);
        MainWindowAccess::AddRow(*m_window, 2048, 0xF7, 0);
        MainWindowAccess::ClickRow(*m_window, 0);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(MainWindowAccess::Scanner(*m_window).IsRunning(), kGuardMs);
        MainWindowAccess::RowMenu(*m_window)->actions().at(1)->trigger();
        QVERIFY(m_prompts->messages.isEmpty());
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
    }

    void ticksShowSizeSpeedAndProgress()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 2);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(MainWindowAccess::Scanner(*m_window).ProcessedBytes() > 0, kGuardMs);
        MainWindowAccess::Scanner(*m_window).Stop();
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
        // The counters stay after the scan: tick once by hand to read the display they give.
        const DWORDLONG done = MainWindowAccess::Scanner(*m_window).ProcessedBytes();
        MainWindowAccess::Tick(*m_window);
        QCOMPARE(f.label_Show->text(), FormatScanSize(done) + "/8.0GB");
        QCOMPARE(f.progressBar->value(), int(done * 10000 / (8ULL << 30)));
        // The speed is the one measured over the last seconds, or a dash while too little was seen.
        const QString speed = f.label_ScanSpeed->text();
        QVERIFY2(speed == QString::fromUtf8("—") || speed.contains(QString::fromUtf8("MB/S  还剩")), qPrintable(speed));

        // A second scan measures afresh: nothing of the first one's progress counts towards it.
        MainWindowAccess::ScanThroughput(*m_window).Add(0, 0);
        MainWindowAccess::ScanThroughput(*m_window).Add(5000, 1ULL << 40);
        m_prompts->messages.clear();
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QVERIFY(!MainWindowAccess::ScanThroughput(*m_window).BytesPerSecond());
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
    }

    void closingTheWindowDuringAScanStopsAndWaits()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 2);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        CBitLockerPartitionScanner* scanner = &MainWindowAccess::Scanner(*m_window);
        QTRY_VERIFY_WITH_TIMEOUT(scanner->IsRunning(), kGuardMs);
        m_window.reset();  // returns only once the scan task has ended
        QVERIFY(m_prompts->messages.isEmpty());
    }
};

QTEST_MAIN(ScanControlTest)
#include "scan_control_tests.moc"
