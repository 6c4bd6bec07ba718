// A GPT disk in the window: its basic data partitions listed (BitLocker by the header form's code,
// others by their file system), the backup copy used and said so when the primary is damaged, a
// scanned volume whose entry was deleted restored into both GPT copies after a backup of both
// areas, that backup written back, and refusals that write nothing.
#include "gpt_test_disk.h"
#include "mainwindow_access.h"
#include "sgdisk.h"
#include "test_volumes.h"
#include "window_test_fixture.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 262144 sectors of 512 bytes; the backup GPT copy fills its last 33 sectors, 262111 to 262143,
// which is the area the refusal and backup tests reach into.
constexpr std::uint64_t kDiskSectors = 262144;  // 128 MiB
// Partition 3's first sector: init writes NtfsBootSector here, so the listing shows this basic
// data partition as NTFS.
constexpr DWORDLONG kNtfsStart = 8192;
// Partition 4's first sector, where init copies the BitLocker image. The partition is 100 MiB, or
// 204800 sectors, so its last sector is 24576 + 204800 - 1 = 229375, as the restore test checks.
constexpr DWORDLONG kVolumeStart = 24576;
// Arguments for sgdisk: -o starts a new GPT, each -n number:start:size adds a partition and -t
// sets its type code. Only partitions 3 and 4 are basic data (0700); the ef00, 0c01 and 8300
// partitions must not show in the listing.
const char* const kLayout =
    "-o -n 1:2048:+1M -t 1:ef00 -n 2:4096:+2M -t 2:0c01 -n 3:8192:+8M -t 3:0700 -n 4:24576:+100M -t 4:0700 "
    "-n 5:229376:+4M -t 5:8300";
// This is the exact prompt expected before entry 4 is written; its start sector and sector count
// come from the volume found at kVolumeStart.
const QString kConfirmation =
    "完成|将备份GPT分区表,然后在GPT分区表第4项写入该分区(起始扇区24576,扇区数204800,基本数据分区),重启后您会看见多出一块"
    "BitLocker分区,如果您的分区有丢失,请点击<还原分区表>按钮,选择备份的文件来恢复";

// An NTFS boot sector: what the listing reads to show a plain basic data partition as NTFS.
std::vector<std::uint8_t> NtfsBootSector()
{
    // The sector starts from SignedSector, and only bytes 0 to 10 are overwritten below; the rest
    // is kept as that helper made it.
    std::vector<std::uint8_t> s = SignedSector();
    const char oem[] = "NTFS    ";
    // Bytes 0 to 2 are the jump instruction and bytes 3 to 10 the eight-character OEM name that an
    // NTFS boot sector carries.
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    std::copy(oem, oem + 8, s.begin() + 3);
    return s;
}

}  // namespace

// m_folder and m_prompts come from WindowTestFixture. They are used here as the disk images and as
// the scripted answers and recorded messages of the window's dialogs.
class GptWindowTest : public WindowTestFixture
{
    Q_OBJECT

private slots:
    // Disk 0 is fully built before OpenWindow runs: GPT first, then the volume image, then the
    // NTFS sector.
    void init()
    {
        if (LoadTestVolumes().empty())
            QSKIP("KESTRIN_TEST_VOLUMES is not set: the real BitLocker volumes are not available");
        OpenDisks();
        // MakeGptDisk's result is compared with an empty string, so a failure prints its error
        // text.
        QCOMPARE(QString::fromStdString(MakeGptDisk(*m_folder, 0, kDiskSectors, kLayout)), QString());
        const std::string image = DecompressTestVolume("bitlk-aes-xts-128", m_work.path().toStdString());
        QVERIFY(!image.empty());
        // Offsets are in bytes, sector times 512; for example 24576 * 512 = 12582912.
        m_folder->CopyFileInto(0, kVolumeStart * 512, image);
        m_folder->WriteAt(0, kNtfsStart * 512, NtfsBootSector());
        OpenWindow();
    }
    void cleanup() { CloseAll(); }

    void listing_data()
    {
        QTest::addColumn<int>("damage");  // 0 none, 1 primary header, 2 primary array, 3 both headers
        QTest::addColumn<bool>("rows");
        QTest::addColumn<QString>("note");
        QTest::newRow("whole") << 0 << true << QString();
        QTest::newRow("primary header damaged")
            << 1 << true << QString("GPT主分区表已损坏(表头校验和不符),以下分区读自磁盘末尾的备份GPT分区表。");
        QTest::newRow("primary array damaged")
            << 2 << true << QString("GPT主分区表已损坏(分区表项校验和不符),以下分区读自磁盘末尾的备份GPT分区表。");
        QTest::newRow("both damaged") << 3 << false << QString("GPT主分区表和备份分区表都已损坏,无法列出分区。");
    }

    void listing()
    {
        QFETCH(int, damage);
        QFETCH(bool, rows);
        QFETCH(QString, note);
        // One byte is flipped per case. 512 + 56 falls in the primary header at LBA 1 (its disk
        // GUID field), so only that header's checksum fails. 2*512 + 3*128 + 40 falls in the
        // fourth 128-byte entry of the primary array at LBA 2 (its last-LBA field), so the array
        // checksum fails. The third offset is the same header field in the backup header at the
        // last sector.
        if (damage == 1 || damage == 3)
            FlipDiskByte(*m_folder, 0, 512 + 56);
        if (damage == 2)
            FlipDiskByte(*m_folder, 0, 2 * 512 + 3 * 128 + 40);
        if (damage == 3)
            FlipDiskByte(*m_folder, 0, (kDiskSectors - 1) * 512 + 56);
        // Selecting the disk lists it anew, so the damage done above is what the window reads.
        MainWindowAccess::SelectDisk(*m_window, 0);
        if (rows) {
            // Only the two basic data partitions are listed, in table order; the other three types
            // are left out.
            QCOMPARE(MainWindowAccess::StartSectors(*m_window), std::vector<DWORDLONG>({kNtfsStart, kVolumeStart}));
            QCOMPARE(MainWindowAccess::Types(*m_window), std::vector<BYTE>({0x07, 0xF7}));
            // Sizes are in bytes: 8 MiB for partition 3 and 100 MiB for partition 4.
            QCOMPARE(MainWindowAccess::Sizes(*m_window), std::vector<DWORDLONG>({8ULL << 20, 100ULL << 20}));
            // Row 1, column 1 is the BitLocker row's type text, which marks the volume as
            // BitLocker on NTFS.
            QCOMPARE(MainWindowAccess::Form(*m_window).tableWidget->item(1, 1)->text(), QString("NTFS(Bitlocker)"));
        } else {
            QCOMPARE(MainWindowAccess::Form(*m_window).tableWidget->rowCount(), 0);
        }
        // When nothing is damaged the expected note is an empty string, so the status bar must
        // show no message.
        QCOMPARE(m_window->statusBar()->currentMessage(), note);
    }

    // The volume's entry is deleted; a scan finds it; the restore puts it back into both copies.
    void scannedVolumeIsRestoredAndTheBackupPutsTheTablesBack()
    {
        // sgdisk removes entry 4 from both GPT copies. The snapshot taken next is what writing the
        // backup file back must reproduce byte for byte.
        QCOMPARE(Sgdisk("-d 4", m_folder->DiskPath(0)).exitCode, 0);
        const std::vector<std::uint8_t> deleted = ReadWholeDisk(*m_folder, 0);
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::SelectDisk(*m_window, 0);
        // After the deletion only the NTFS partition is listed.
        QCOMPARE(MainWindowAccess::StartSectors(*m_window), std::vector<DWORDLONG>({kNtfsStart}));
        // The range 24000 to 25000 contains kVolumeStart (24576) and keeps the scan short.
        f.spinBox_SectorStart->setValue(24000);
        f.spinBox_SectorEnd->setValue(25000);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        // The scan's end is detected by its first message, waited for up to 60 seconds; the volume
        // it found is then the last row.
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, 60000);
        QCOMPARE(MainWindowAccess::StartSectors(*m_window).back(), kVolumeStart);
        MainWindowAccess::ClickRow(*m_window, f.tableWidget->rowCount() - 1);

        const QString backup = QString::fromStdString(m_folder->Path()) + "/tables.gpt";
        // Yes answers the confirmation, and the file answer is where the restore saves both GPT
        // areas before it writes.
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        m_prompts->fileAnswers = {backup};
        QTest::mouseClick(f.pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        // mid(1) drops the scan's message. The remaining three are the confirmation, the backup
        // being done and the import being done.
        QCOMPARE(m_prompts->Shown().mid(1), QStringList({kConfirmation, "完成|备份GPT分区表完成:" + backup,
                                                         "完成|导入GPT分区表完成:HD0"}));
        // The save dialog was offered a name ending in .gpt.
        QVERIFY(m_prompts->fileRequests[0].dir.endsWith(".gpt"));
        std::string report;
        // sgdisk checks both tables, and its report is printed if it finds a problem.
        QVERIFY2(SgdiskFindsNoProblem(m_folder->DiskPath(0), &report), report.c_str());
        const std::string info = Sgdisk("-i 4", m_folder->DiskPath(0)).output;
        // Entry 4 is back with the basic data type GUID and spans 24576 to 229375.
        QVERIFY(info.find("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7") != std::string::npos);
        QVERIFY(info.find("First sector: 24576 ") != std::string::npos);
        QVERIFY(info.find("Last sector: 229375 ") != std::string::npos);
        // 67 sectors: the 34 at the start (protective MBR, header and 32 sectors of entries) plus
        // the 33 at the end.
        QCOMPARE(QFileInfo(backup).size(), qint64(67 * 512));

        MainWindowAccess::SelectDisk(*m_window, 0);
        // The relisted disk again shows both partitions, the second as BitLocker.
        QCOMPARE(MainWindowAccess::Types(*m_window), std::vector<BYTE>({0x07, 0xF7}));

        // The backup file writes the tables back as they were before the restore, after a look.
        m_prompts->fileAnswers = {backup};
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        // The confirmation is the second-to-last message; the last one reports completion.
        const QString confirmation = m_prompts->Shown().at(m_prompts->Shown().size() - 2);
        QVERIFY(confirmation.startsWith("警告|将把该文件中的GPT分区表(磁盘开头34个扇区和末尾33个扇区)写入磁盘"));
        // It lists the entries coming back, as the MBR confirmation does: the backup's own, not the
        // entry the restore added.
        QVERIFY2(confirmation.contains(QString("基本数据分区,起始扇区%1,").arg(kNtfsStart)), qPrintable(confirmation));
        QVERIFY2(!confirmation.contains(QString("起始扇区%1,").arg(kVolumeStart)), qPrintable(confirmation));
        // The completion names the file and also where the tables that were on disk were saved
        // before being overwritten.
        QVERIFY(m_prompts->Shown().last().startsWith("完成|导入GPT分区表完成:" + backup + "\n原GPT分区表已备份到:"));
        // The file was saved after the deletion and before the restore, so writing it back leaves
        // the disk exactly as the snapshot taken after the deletion.
        QVERIFY(ReadWholeDisk(*m_folder, 0) == deleted);
    }

    // 备份分区表 on a GPT disk saves both GPT areas, which the restore takes back whole.
    void backupOfAGptDiskHoldsBothAreas()
    {
        MainWindowAccess::SelectDisk(*m_window, 0);
        const QString backup = QString::fromStdString(m_folder->Path()) + "/both.gpt";
        m_prompts->fileAnswers = {backup};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_BackupMbr, Qt::LeftButton);
        // A backup shows only its completion message and asks no question.
        QCOMPARE(m_prompts->Shown(), QStringList({"完成|备份GPT分区表完成:" + backup}));
        QVERIFY(m_prompts->fileRequests[0].dir.endsWith(".gpt"));
        const std::vector<std::uint8_t> disk = ReadWholeDisk(*m_folder, 0);
        // The expected contents are the disk's first 34 sectors followed by its last 33, in that
        // order.
        std::vector<std::uint8_t> areas(disk.begin(), disk.begin() + 34 * 512);
        areas.insert(areas.end(), disk.end() - 33 * 512, disk.end());
        QFile file(backup);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY(std::vector<std::uint8_t>(saved.begin(), saved.end()) == areas);
    }

    void refusalsWriteNothing_data()
    {
        QTest::addColumn<DWORDLONG>("start");
        QTest::addColumn<DWORDLONG>("size");
        QTest::addColumn<QString>("message");
        // Sector 8300 lies inside partition 3, which spans 8192 to 24575; that partition is the
        // third entry named in the message.
        QTest::newRow("overlap") << DWORDLONG(8300) << DWORDLONG(512)
                                 << QString("错误|该分区与GPT分区表中的第3个分区重叠,未写入任何内容");
        // kDiskSectors - 20 = 262124, which lies among the last 33 sectors that hold the backup
        // table.
        QTest::newRow("outside the usable sectors") << DWORDLONG(kDiskSectors - 20) << DWORDLONG(512)
                                                    << QString("错误|该分区超出了GPT分区表的可用扇区范围,未写入任何内容");
        // 240000 lies in free space after partition 5, which ends at 237567, so the zero size
        // alone causes the refusal.
        QTest::newRow("size unknown") << DWORDLONG(240000) << DWORDLONG(0)
                                      << QString("错误|该分区的大小未知,无法写入GPT分区表,未写入任何内容");
    }

    void refusalsWriteNothing()
    {
        QFETCH(DWORDLONG, start);
        QFETCH(DWORDLONG, size);
        QFETCH(QString, message);
        // The disk is snapshotted before anything is clicked, so any byte written would show.
        const std::vector<std::uint8_t> before = ReadWholeDisk(*m_folder, 0);
        MainWindowAccess::SelectDisk(*m_window, 0);
        MainWindowAccess::AddRow(*m_window, start, 0xF7, size);
        MainWindowAccess::ClickRow(*m_window, MainWindowAccess::Form(*m_window).tableWidget->rowCount() - 1);
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        // The refusal is the only message, so no confirmation was asked first.
        QCOMPARE(m_prompts->Shown(), QStringList({message}));
        // No file dialog was opened, so no backup was started either.
        QVERIFY(m_prompts->fileRequests.isEmpty());
        QVERIFY(ReadWholeDisk(*m_folder, 0) == before);
    }

    // The tables changed on disk after the listing (another tool added a partition): refused.
    void tablesChangedSinceTheListingAreNotWritten()
    {
        MainWindowAccess::SelectDisk(*m_window, 0);
        // sgdisk adds partition 6 after the window has listed the disk, so the tables the window
        // read are no longer the ones on disk.
        QCOMPARE(Sgdisk("-n 6:238000:+1M", m_folder->DiskPath(0)).exitCode, 0);
        const std::vector<std::uint8_t> changed = ReadWholeDisk(*m_folder, 0);
        // The row at 240000 falls inside the new partition 6 (238000 plus 2048 sectors, to
        // 240047), but the expected refusal is the one about the changed tables.
        MainWindowAccess::AddRow(*m_window, 240000, 0xF7, 512);
        MainWindowAccess::ClickRow(*m_window, MainWindowAccess::Form(*m_window).tableWidget->rowCount() - 1);
        // Answers are supplied in case prompts come first, which is why only the last message is
        // checked.
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        m_prompts->fileAnswers = {QString::fromStdString(m_folder->Path()) + "/t.gpt"};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        QVERIFY(m_prompts->Shown().last().startsWith("错误|磁盘上的分区表在列出分区之后已被改动,未写入任何内容"));
        // The disk must match what sgdisk left, not the state before its change.
        QVERIFY(ReadWholeDisk(*m_folder, 0) == changed);
    }

private:
    // Holds the decompressed volume image from init; QTemporaryDir deletes it with the test
    // object.
    QTemporaryDir m_work;
};

QTEST_MAIN(GptWindowTest)
#include "gpt_window_tests.moc"
