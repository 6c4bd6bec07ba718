// Writing a found volume into a free entry of the selected disk's MBR (entry 4 when none is free), after a backup.
#include "mainwindow_access.h"
#include "partition/cpartition.h"
#include "partition_fixture.h"
#include "test_volumes.h"
#include "window_test_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The confirmation names the entry it will write and the type byte it writes.
QString Confirmation(DWORDLONG start, quint32 sectorCount, const char* type, int entry = 4)
{
    return QString("完成|将备份分区表,然后在分区表第%4项写入该分区(起始扇区%1,扇区数%2,类型0x%3),重启后您会看见多出一块"
                   "BitLocker分区,如果您的分区有丢失,请点击<还原分区表>按钮,选择备份的文件来恢复")
        .arg(start)
        .arg(sectorCount)
        .arg(type)
        .arg(entry);
}
// The fixture's four entries all hold a partition: the confirmation says that entry 4 is replaced.
const QString kEntry4Warning = "注意:MBR的4个分区表项都已被占用,第4项中的分区将被替换(备份文件中仍保留它)。";
// A BitLocker volume of the Windows 7 form gets the type Windows gives it, NTFS (0x07).
const QString kConfirmation = Confirmation(409600, 10000000, "07") + kEntry4Warning;

std::vector<std::uint8_t> Bytes(const QByteArray& a) { return {a.begin(), a.end()}; }

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to)
{
    return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to)};
}

}  // namespace

class RestorePartitionTest : public WindowTestFixture
{
    Q_OBJECT

private slots:
    void init()
    {
        OpenDisks();
        m_folder->CreateDisk(0, 512ULL * 1024);
        // Boot code, entries 1-3 and an existing entry 4 that the restore replaces.
        m_mbr = TableSector({{0x07, 2048, 100}, {0x83, 4096, 100}, {0x0B, 8192, 100}, {0x06, 9000, 7}});
        for (std::size_t i = 0; i < 446; ++i)
            m_mbr[i] = static_cast<std::uint8_t>(i * 13 + 1);
        m_folder->WriteAt(0, 0, m_mbr);
        // The BitLocker volumes the scanned rows of these tests stand for.
        WriteFveVolumeStart(*m_folder, 0, 409600ULL * 512);
        WriteFveVolumeStart(*m_folder, 0, 50000ULL * 512);
        OpenWindow();
        MainWindowAccess::SelectDisk(*m_window, 0);
        m_backup = QString::fromStdString(m_folder->Path()) + "/before-restore.mbr";
    }
    void cleanup() { CloseAll(); }

    void writesEntryFourAfterABackup()
    {
        MainWindowAccess::AddRow(*m_window, 409600, 0xF7, 0);
        MainWindowAccess::ClickRow(*m_window, MainWindowAccess::Form(*m_window).tableWidget->rowCount() - 1);
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        m_prompts->fileAnswers = {m_backup};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreBitlockerPartition, Qt::LeftButton);

        QCOMPARE(m_prompts->Shown(), QStringList({kConfirmation, "完成|备份MBR完成:" + m_backup, "完成|导入MBR完成:HD0"}));
        QCOMPARE(m_prompts->messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(m_prompts->messages[0].defaultButton, QMessageBox::No);

        const auto sector = m_folder->ReadAt(0, 0, 512);
        const std::vector<std::uint8_t> entry4 = {0x00, 0xFE, 0x3F, 0x00, 0x07, 0xFE, 0x3F, 0x00,
                                                  0x00, 0x40, 0x06, 0x00, 0x80, 0x96, 0x98, 0x00};
        QCOMPARE(Slice(sector, 494, 510), entry4);
        QCOMPARE(Slice(sector, 0, 494), Slice(m_mbr, 0, 494));
        QCOMPARE(Slice(sector, 510, 512), Slice(m_mbr, 510, 512));
        // The backup keeps the entry that was replaced.
        QFile backup(m_backup);
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(Bytes(backup.readAll()), m_mbr);
    }

    // With an entry free, that entry is written and every partition of the table stays.
    void writesAFreeEntryBeforeReplacingOne()
    {
        m_mbr = TableSector({{0x07, 2048, 100}, {0, 0, 0}, {0x0B, 8192, 100}, {0x06, 9000, 7}});
        m_folder->WriteAt(0, 0, m_mbr);
        MainWindowAccess::SelectDisk(*m_window, 0);
        MainWindowAccess::AddRow(*m_window, 409600, 0xF7, 0);
        MainWindowAccess::ClickRow(*m_window, MainWindowAccess::Form(*m_window).tableWidget->rowCount() - 1);
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        m_prompts->fileAnswers = {m_backup};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreBitlockerPartition, Qt::LeftButton);

        QCOMPARE(m_prompts->Shown(), QStringList({Confirmation(409600, 10000000, "07", 2), "完成|备份MBR完成:" + m_backup,
                                                  "完成|导入MBR完成:HD0"}));
        std::vector<std::uint8_t> expected = m_mbr;
        const std::vector<std::uint8_t> entry2 = {0x00, 0xFE, 0x3F, 0x00, 0x07, 0xFE, 0x3F, 0x00,
                                                  0x00, 0x40, 0x06, 0x00, 0x80, 0x96, 0x98, 0x00};
        std::copy(entry2.begin(), entry2.end(), expected.begin() + 0x1CE);
        QCOMPARE(m_folder->ReadAt(0, 0, 512), expected);
    }

    // The confirmation tells the user to undo with 还原分区表 and the backup just made: that works at
    // once, since the program's own write is the disk's new state; the restored volume is now a
    // row of the table. A change by anything else is still refused.
    void undoRightAfterRestore_data()
    {
        QTest::addColumn<bool>("changedBySomeoneElse");
        QTest::newRow("undo at once") << false;
        QTest::newRow("changed by another program since") << true;
    }

    void undoRightAfterRestore()
    {
        QFETCH(bool, changedBySomeoneElse);
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::AddRow(*m_window, 409600, 0xF7, 0);
        MainWindowAccess::ClickRow(*m_window, f.tableWidget->rowCount() - 1);
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        m_prompts->fileAnswers = {m_backup};
        QTest::mouseClick(f.pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown().last(), QString("完成|导入MBR完成:HD0"));
        QCOMPARE(MainWindowAccess::StartSectors(*m_window).back(), DWORDLONG(409600));
        QCOMPARE(f.tableWidget->item(f.tableWidget->rowCount() - 1, 3)->text(), QString::fromUtf8("分区表"));
        if (changedBySomeoneElse)
            m_folder->WriteAt(0, 446 + 8, std::vector<std::uint8_t>{0x01});

        m_prompts->messages.clear();
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        m_prompts->fileAnswers = {m_backup};
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->messages.size(), 2);
        if (changedBySomeoneElse) {
            QVERIFY(m_prompts->Shown().last().startsWith(QString::fromUtf8("错误|磁盘上的分区表在列出分区之后已被改动")));
            QCOMPARE(m_folder->ReadAt(0, 446 + 8, 1), std::vector<std::uint8_t>{0x01});
        } else {
            QVERIFY(m_prompts->Shown().last().startsWith("完成|导入MBR完成:" + m_backup));
            QCOMPARE(m_folder->ReadAt(0, 0, 512), m_mbr);
        }
    }

    // The entry's first sector is the low 32 bits of the start; its length is the volume's size in
    // sectors, rounded up, unless the size is unknown or too large for 32 bits.
    void entryFields_data()
    {
        QTest::addColumn<DWORDLONG>("start");
        QTest::addColumn<DWORDLONG>("size");
        QTest::addColumn<quint32>("sectorCount");
        QTest::addColumn<QString>("refusal");
        const QString beyondStart = "错误|该分区的起始扇区超出了MBR分区表项能表示的范围(2^32个扇区),未写入任何内容";
        const QString beyondEnd = "错误|该分区的结束位置超出了MBR分区表项能表示的范围(2^32个扇区),未写入任何内容";
        QTest::newRow("size unknown") << DWORDLONG(409600) << DWORDLONG(0) << 10000000u << QString();
        QTest::newRow("start beyond 2^32") << DWORDLONG(4294967296ULL + 2048) << DWORDLONG(0) << 0u << beyondStart;
        QTest::newRow("100 MiB volume") << DWORDLONG(12288) << DWORDLONG(104857600) << 204800u << QString();
        QTest::newRow("10 GiB volume, larger than the fixed count")
            << DWORDLONG(12288) << DWORDLONG(10737418240ULL) << 20971520u << QString();
        QTest::newRow("partial last sector rounds up") << DWORDLONG(63) << DWORDLONG(1000) << 2u << QString();
        QTest::newRow("ends exactly at 2^32") << DWORDLONG(1) << DWORDLONG(0xFFFFFFFFULL * 512) << 0xFFFFFFFFu << QString();
        QTest::newRow("ends one sector past 2^32") << DWORDLONG(63) << DWORDLONG(0xFFFFFFFFULL * 512) << 0u << beyondEnd;
        QTest::newRow("too large for 32 bits") << DWORDLONG(63) << DWORDLONG(0x100000000ULL * 512) << 0u << beyondEnd;
        QTest::newRow("size near 2^64") << DWORDLONG(63) << DWORDLONG(~0ULL) << 0u << beyondEnd;
    }

    // The entry's first sector is the start and its length the volume's size in sectors, rounded
    // up (10000000 when unknown); what an MBR entry cannot hold is refused, since its low 32 bits
    // would point at another sector.
    void entryFields()
    {
        QFETCH(DWORDLONG, start);
        QFETCH(DWORDLONG, size);
        QFETCH(quint32, sectorCount);
        QFETCH(QString, refusal);
        if (refusal.isEmpty())
            WriteFveVolumeStart(*m_folder, 0, start * 512);
        MainWindowAccess::AddRow(*m_window, start, 0xFB, size);
        MainWindowAccess::ClickRow(*m_window, MainWindowAccess::Form(*m_window).tableWidget->rowCount() - 1);
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        m_prompts->fileAnswers = {m_backup};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        if (!refusal.isEmpty()) {
            QCOMPARE(m_prompts->Shown(), QStringList({refusal}));
            QCOMPARE(m_folder->ReadAt(0, 0, 512), m_mbr);
            QVERIFY(m_prompts->fileRequests.isEmpty());
            return;
        }

        CPartition walker;
        QVERIFY(walker.Open("\\\\.\\PHYSICALDRIVE0", true));
        std::vector<PARTITION_RECORD> records;
        QCOMPARE(walker.GetPartitionTable(&records), 1);
        QCOMPARE(records.size(), std::size_t(4));
        QCOMPARE(records[3].PartitionType, BYTE(0x07));
        QCOMPARE(DWORDLONG(records[3].FirstSector), start);
        QCOMPARE(records[3].SectorCount, sectorCount);
    }

    void nothingWrittenUnlessConfirmedAndBackedUp_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saveCancelled");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("No") << int(QMessageBox::No) << false << QStringList({kConfirmation});
        QTest::newRow("closed") << int(QMessageBox::Escape) << false << QStringList({kConfirmation});
        QTest::newRow("save dialog cancelled") << int(QMessageBox::Yes) << true
                                               << QStringList({kConfirmation, "错误|备份MBR错误"});
    }

    void nothingWrittenUnlessConfirmedAndBackedUp()
    {
        QFETCH(int, answer);
        QFETCH(bool, saveCancelled);
        QFETCH(QStringList, messages);
        MainWindowAccess::AddRow(*m_window, 409600, 0xF7, 0);
        MainWindowAccess::ClickRow(*m_window, MainWindowAccess::Form(*m_window).tableWidget->rowCount() - 1);
        m_prompts->buttonAnswers = {static_cast<QMessageBox::StandardButton>(answer)};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), messages);
        QCOMPARE(m_prompts->fileRequests.size(), saveCancelled ? 1 : 0);
        QCOMPARE(m_folder->ReadAt(0, 0, 512), m_mbr);
        QCOMPARE(QDir(QString::fromStdString(m_folder->Path())).entryList(QDir::Files).size(), 1);
    }

    // Only a BitLocker volume found by a scan is written into the table; for any other row the
    // button says why not and the row menu does not offer it.
    void restoreOfferedOnlyForScannedBitLockerRows_data()
    {
        QTest::addColumn<DWORDLONG>("start");
        QTest::addColumn<int>("scanType");  // -1: the row is the listed partition at that start
        QTest::addColumn<QString>("refusal");
        QTest::newRow("listed BitLocker partition") << DWORDLONG(2048) << -1 << "警告|该分区已在分区表中,无需恢复";
        QTest::newRow("listed FAT partition") << DWORDLONG(8192) << -1 << "警告|该分区已在分区表中,无需恢复";
        QTest::newRow("found, not BitLocker") << DWORDLONG(50000) << 0x07 << "警告|该分区不是BitLocker分区,无法恢复";
        QTest::newRow("found BitLocker volume") << DWORDLONG(50000) << 0xF7 << "";
    }

    void restoreOfferedOnlyForScannedBitLockerRows()
    {
        QFETCH(DWORDLONG, start);
        QFETCH(int, scanType);
        QFETCH(QString, refusal);
        WriteFveVolumeStart(*m_folder, 0, 2048 * 512);
        MainWindowAccess::SelectDisk(*m_window, 0);  // lists it again, now marked
        if (scanType >= 0)
            MainWindowAccess::AddRow(*m_window, start, BYTE(scanType), 0);
        const auto starts = MainWindowAccess::StartSectors(*m_window);
        const int row = int(std::find(starts.begin(), starts.end(), start) - starts.begin());
        QVERIFY(row < int(starts.size()));
        MainWindowAccess::ClickRow(*m_window, row);
        m_prompts->buttonAnswers = {QMessageBox::No};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(),
                 QStringList({refusal.isEmpty() ? Confirmation(start, 10000000, "07") + kEntry4Warning : refusal}));
        QCOMPARE(m_folder->ReadAt(0, 0, 512), m_mbr);
    }

    void needsASelectedDiskAndRow()
    {
        // A disk is selected but no row.
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        // A row but no disk (the prompt item chosen clears the rows too, so add one after).
        MainWindowAccess::ActivateDiskItem(*m_window, 0);
        MainWindowAccess::AddRow(*m_window, 409600, 0xF7, 0);
        MainWindowAccess::ClickRow(*m_window, 0);
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), QStringList({"错误|请选择一个扇区", "错误|请选择一个扇区"}));
        QCOMPARE(m_folder->ReadAt(0, 0, 512), m_mbr);
    }

    void contextMenuActionRestoresToo()
    {
        MainWindowAccess::AddRow(*m_window, 409600, 0xF7, 0);
        MainWindowAccess::ClickRow(*m_window, MainWindowAccess::Form(*m_window).tableWidget->rowCount() - 1);
        m_prompts->buttonAnswers = {QMessageBox::No};
        MainWindowAccess::RowMenu(*m_window)->actions().at(1)->trigger();
        QCOMPARE(m_prompts->Shown(), QStringList({kConfirmation}));
    }

    // A real volume at an odd sector of a disk whose entry for it was wiped: found by a scan,
    // restored, and read back by the partition walker.
    void restoredRealVolumeIsListedAgain()
    {
        const auto volumes = LoadTestVolumes();
        if (volumes.empty())
            QSKIP("KESTRIN_TEST_VOLUMES is not set: the real BitLocker volumes are not available");
        QTemporaryDir work;
        const std::string image = DecompressTestVolume("bitlk-aes-cbc-128", work.path().toStdString());
        QVERIFY(!image.empty());
        constexpr DWORDLONG kStart = 6145;
        m_folder->CreateDisk(0, 256ULL << 20);
        m_folder->WriteAt(0, 0, m_mbr);
        m_folder->CopyFileInto(0, kStart * 512, image);
        const DWORDLONG volumeSize = DWORDLONG(QFileInfo(QString::fromStdString(image)).size());

        auto& f = MainWindowAccess::Form(*m_window);
        QTest::mouseClick(f.pushButton_RefreshDiskList, Qt::LeftButton);  // the disk has grown
        MainWindowAccess::SelectDisk(*m_window, 0);
        f.spinBox_SectorStart->setValue(6000);
        f.spinBox_SectorEnd->setValue(7000);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, 60000);
        QVERIFY(m_prompts->Shown()[0].startsWith("完成|已扫描到BitLocker分区"));
        const int row = f.tableWidget->rowCount() - 1;
        QCOMPARE(MainWindowAccess::StartSectors(*m_window).back(), kStart);
        MainWindowAccess::ClickRow(*m_window, row);
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        m_prompts->fileAnswers = {m_backup};
        QTest::mouseClick(f.pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown().last(), QString("完成|导入MBR完成:HD0"));

        CPartition walker;
        QVERIFY(walker.Open("\\\\.\\PHYSICALDRIVE0", true));
        std::vector<PARTITION_RECORD> records;
        QCOMPARE(walker.GetPartitionTable(&records), 1);
        QCOMPARE(records.size(), std::size_t(4));
        QCOMPARE(DWORDLONG(records[3].FirstSector), kStart);
        QCOMPARE(records[3].PartitionType, BYTE(0x07));
        QCOMPARE(DWORDLONG(records[3].SectorCount) * 512, volumeSize);
        // Choosing the disk again lists the restored volume as BitLocker.
        MainWindowAccess::SelectDisk(*m_window, 0);
        QCOMPARE(MainWindowAccess::StartSectors(*m_window).back(), kStart);
        QCOMPARE(MainWindowAccess::Types(*m_window).back(), BYTE(0xF7));
        QFile original(QString::fromStdString(image));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(m_folder->ReadAt(0, kStart * 512, 512), Bytes(original.read(512)));
    }

private:
    std::vector<std::uint8_t> m_mbr;
    QString m_backup;
};

QTEST_MAIN(RestorePartitionTest)
#include "restore_partition_tests.moc"
