// Going on with a stopped or interrupted scan from the recovery page: the window keeps a record of
// each disk's scan in the cache folder and offers "从上次停止处继续" for that disk only.
#include "fve_fixture.h"
#include "mainwindow_access.h"
#include "recovery/scan_record.h"
#include "window_test_fixture.h"

#include <QtTest>

namespace {

constexpr int kGuardMs = 120000;  // a guard against hanging, not a measurement
constexpr DWORDLONG kLongDiskSectors = (8ULL << 30) / 512;
constexpr DWORDLONG kEarlyVolume = 2048;                       // in the scan's first block
constexpr DWORDLONG kLateVolume = kLongDiskSectors - 5000;     // far behind any early stop
const QString kFound =
    "完成|已扫描到BitLocker分区,您可以通过点击<恢复Bitlocker分区>按钮来恢复它;或者点击<Bitlocker分区解密>,通过密钥将分区解密为镜像文件";

}  // namespace

class ScanContinueTest : public WindowTestFixture
{
    Q_OBJECT

private slots:
    void init()
    {
        OpenDisks();
        // Each test starts with an empty cache folder of its own.
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(m_folder->Path() + "/cache"));
        m_folder->CreateDisk(0, kLongDiskSectors * 512);  // sparse
        for (const DWORDLONG sector : {kEarlyVolume, kLateVolume}) {
            m_folder->WriteAt(0, 512 * sector, fve_fixture::VistaHeader(1999, 2));
            m_folder->WriteAt(0, 512 * (sector + 2), fve_fixture::MetadataBlock({{1024, 0x3000, 0x5000}, 0, 16, 0, 1}));
        }
        m_folder->CreateDisk(1, kLongDiskSectors * 512);
        OpenWindow();
    }
    void cleanup() { CloseAll(); }

    // A stopped scan is offered to the next window for its own disk only; continuing shows the
    // rows found before the stop at once, scans from the stop on and finds the volume behind it.
    void stoppedScanGoesOnInANewWindow()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 1);
        QVERIFY(!f.pushButton_ScanContinue->isEnabled());
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(MainWindowAccess::StartSectors(*m_window).size(), std::size_t(1), kGuardMs);
        QVERIFY(!f.pushButton_ScanContinue->isEnabled());  // not while scanning
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
        const DWORDLONG stop = MainWindowAccess::Scanner(*m_window).ProcessedBytes() / 512;
        QCOMPARE(m_prompts->Shown(), QStringList({QString("完成|扫描已停止于扇区 %1").arg(stop)}));
        QVERIFY(stop > kEarlyVolume && stop < kLateVolume);
        QVERIFY(f.pushButton_ScanContinue->isEnabled());

        m_window = std::make_unique<MainWindow>();
        auto& g = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 2);
        QVERIFY(!g.pushButton_ScanContinue->isEnabled());
        MainWindowAccess::ActivateDiskItem(*m_window, 1);
        QVERIFY(g.pushButton_ScanContinue->isEnabled());
        QVERIFY(g.pushButton_ScanContinue->toolTip().contains(QString::number(stop)));
        QVERIFY(MainWindowAccess::StartSectors(*m_window).empty());

        m_prompts->messages.clear();
        QTest::mouseClick(g.pushButton_ScanContinue, Qt::LeftButton);
        QCOMPARE(MainWindowAccess::StartSectors(*m_window), std::vector<DWORDLONG>{kEarlyVolume});
        QCOMPARE(g.pushButton_Scan->text(), QString("停止扫描"));
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
        QCOMPARE(m_prompts->Shown(), QStringList({kFound}));
        QCOMPARE(MainWindowAccess::StartSectors(*m_window), (std::vector<DWORDLONG>{kEarlyVolume, kLateVolume}));
        QCOMPARE(MainWindowAccess::Scanner(*m_window).TotalBytes(), (kLongDiskSectors - stop) * 512);
        // A finished scan leaves nothing to go on with.
        QVERIFY(!g.pushButton_ScanContinue->isEnabled());
        m_window = std::make_unique<MainWindow>();
        MainWindowAccess::ActivateDiskItem(*m_window, 1);
        QVERIFY(!MainWindowAccess::Form(*m_window).pushButton_ScanContinue->isEnabled());
    }

    // A window closed during a scan leaves its record; a scan started afresh scans the whole range.
    void closedWindowLeavesAScanToGoOnWith()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 2);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(MainWindowAccess::Scanner(*m_window).ProcessedBytes() > 0, kGuardMs);
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_prompts->messages.isEmpty());

        auto& g = MainWindowAccess::Form(*m_window);
        MainWindowAccess::ActivateDiskItem(*m_window, 2);
        QVERIFY(g.pushButton_ScanContinue->isEnabled());
        g.spinBox_SectorStart->setValue(100);
        QTest::mouseClick(g.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(MainWindowAccess::Scanner(*m_window).TotalBytes(), (kLongDiskSectors - 100) * 512, kGuardMs);
        QTest::mouseClick(g.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
    }

    // Records that are not of a stopped scan of exactly this disk are not offered.
    void onlyARecordOfThisDiskIsOffered_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("offered");
        QTest::newRow("stopped scan of this disk") << "none" << true;
        QTest::newRow("another disk's record under this disk's name") << "identity" << false;
        QTest::newRow("same disk, other size") << "size" << false;
        QTest::newRow("finished scan") << "finished" << false;
        QTest::newRow("damaged record") << "damaged" << false;
    }

    void onlyARecordOfThisDiskIsOffered()
    {
        QFETCH(QString, change);
        QFETCH(bool, offered);
        kb::recovery::ScanRecord record;
        QVERIFY(kb::recovery::DescribeScannedDisk(m_folder->DiskPath(1), &record));
        const std::string file = RecordFolder() + "/" + kb::recovery::ScanRecordFileName(record.identity, std::string());
        record.start = 0;
        record.end = kLongDiskSectors;
        record.position = 40000;
        record.rows = {{30001, 0xFB, 1024000}};
        if (change == "identity")
            QVERIFY(kb::recovery::DescribeScannedDisk(m_folder->DiskPath(0), &record));
        if (change == "size")
            record.diskSectors = record.end = kLongDiskSectors - 1;
        if (change == "finished")
            record.position = record.end;
        std::string text = kb::recovery::FormatScanRecord(record);
        if (change == "damaged")
            text[text.find("position 40000") + 9] = '5';
        QVERIFY(QDir().mkpath(QFile::decodeName(RecordFolder().c_str())));
        QFile out(QFile::decodeName(file.c_str()));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text.data(), static_cast<qint64>(text.size()));
        out.close();

        MainWindowAccess::ActivateDiskItem(*m_window, 2);
        QCOMPARE(MainWindowAccess::Form(*m_window).pushButton_ScanContinue->isEnabled(), offered);
    }

private:
    static std::string RecordFolder()
    {
        return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/scans").toStdString();
    }
};

QTEST_MAIN(ScanContinueTest)
#include "scan_continue_tests.moc"
