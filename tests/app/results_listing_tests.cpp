// Choosing a disk lists its data partitions into the results table, BitLocker volumes marked; the
// table's rows, the current row and the context menu on BitLocker rows.
#include "mainwindow_access.h"
#include "partition_fixture.h"
#include "scripted_prompts.h"

#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Row {
    DWORDLONG start;
    BYTE type;
    DWORDLONG size;
    QString sizeText, typeText, source;  // the start sector's column shows `start`
    bool operator==(const Row& o) const
    {
        return start == o.start && type == o.type && size == o.size && sizeText == o.sizeText &&
               typeText == o.typeText && source == o.source;
    }
};

// Builds one Row per table row, taking start, type and size from the window's parallel vectors at
// the same index and the texts from columns 0, 1 and 3; column 4 is not read. The vectors must
// hold at least rowCount() entries, since at() throws past their end.
QVector<Row> Rows(MainWindow& w)
{
    QVector<Row> rows;
    auto* table = MainWindowAccess::Form(w).tableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        const auto i = static_cast<std::size_t>(r);
        const DWORDLONG start = MainWindowAccess::StartSectors(w).at(i);
        if (table->item(r, 2)->text() != QString::number(start))
            return {};  // the column must show the row's own start sector
        rows.push_back({start, MainWindowAccess::Types(w).at(i), MainWindowAccess::Sizes(w).at(i),
                        table->item(r, 0)->text(), table->item(r, 1)->text(), table->item(r, 3)->text()});
    }
    return rows;
}

}  // namespace

class ResultsListingTest : public QObject
{
    Q_OBJECT

private slots:
    // Each test function gets a fresh disk folder, and cleanup() destroys it, so no disk file
    // carries over from one test to the next.
    void init() { m_folder = std::make_unique<DiskFolder>(); }
    void cleanup() { m_folder.reset(); }

    void tableSetUp()
    {
        MainWindow w;
        auto* table = MainWindowAccess::Form(w).tableWidget;
        QCOMPARE(table->columnCount(), 5);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("分区大小"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("分区类型"));
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QString("起始扇区"));
        QCOMPARE(table->horizontalHeaderItem(3)->text(), QString("来源"));
        QCOMPARE(table->horizontalHeaderItem(4)->text(), QString("描述"));
        // Columns as wide as their contents, the last one taking what is left.
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        // Tab moves on from the table instead of walking its cells.
        QVERIFY(!table->tabKeyNavigation());
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->contextMenuPolicy(), Qt::CustomContextMenu);
        const auto actions = MainWindowAccess::RowMenu(w)->actions();
        // The four actions are checked in order because other tests reach them by position, for
        // example actions().at(1) for restoring a BitLocker volume.
        QCOMPARE(actions.size(), 4);
        QCOMPARE(actions[0]->text(), QString("Bitlocker分区解密"));
        QCOMPARE(actions[1]->text(), QString("恢复Bitlocker分区"));
        QCOMPARE(actions[2]->text(), QString("浏览文件"));
        QCOMPARE(actions[3]->text(), QString("查看卷信息"));
    }

    // Finds append in the order they come; a volume found again gets no second row.
    void rowsAppendInCallOrder()
    {
        MainWindow w;
        // The repeated call with the same start, type and size adds no row, so two rows are
        // expected. 536870912 bytes, which is 512 × 1048576, shows as "512MB", and 1023 bytes
        // stays in bytes as "1023B".
        MainWindowAccess::AddRow(w, 2048, 0xF7, 536870912);
        MainWindowAccess::AddRow(w, 2048, 0xF7, 536870912);
        MainWindowAccess::AddRow(w, 99, 0xFC, 1023);
        const QVector<Row> expected = {{2048, 0xF7, 536870912, "512MB", "NTFS(Bitlocker)", "扫描"},
                                       {99, 0xFC, 1023, "1023B", "FAT(Bitlocker)", "扫描"}};
        QCOMPARE(Rows(w), expected);
        auto* item = MainWindowAccess::Form(w).tableWidget->item(1, 1);
        QCOMPARE(item->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
        // This passes either when the item itself is not editable or when the table has no edit
        // triggers that could open an editor.
        QVERIFY(!(item->flags() & Qt::ItemIsEditable) || MainWindowAccess::Form(w).tableWidget->editTriggers() == 0);
    }

    void listingOfAFixtureDisk()
    {
        // MBR: NTFS BitLocker volume at 2048; extended 0x0F at 300000 whose chain holds a FAT32-LBA
        // logical partition and a hidden FAT32-LBA one carrying a BitLocker header; Linux; FAT32-LBA.
        m_folder->CreateDisk(0, 512ULL * 500000);
        // Entries are type, start sector and sector count. Expected rows: 204800 × 512 = 104857600
        // bytes ("100MB"), and 8192 × 512 = 4194304 bytes ("4MB"). The Linux 0x83 entry and the
        // extended entry itself get no row.
        m_folder->WriteAt(0, 0, TableSector({{0x07, 2048, 204800}, {0x0F, 300000, 100000}, {0x83, 410000, 1000},
                                             {0x0C, 420000, 8192}}));
        // A BitLocker header at the NTFS entry's first sector makes the listing report type 0xF7
        // instead of the table's 0x07.
        WriteFveVolumeStart(*m_folder, 0, 2048ULL * 512);
        // Logical entries count from their EBR: 300000 + 63 = 300063, which is 1000 sectors, or
        // 512000 bytes, shown as "500KB". The 0x05 link is relative to the extended start, so the
        // next EBR sits at 300000 + 5000 = 305000.
        m_folder->WriteAt(0, 300000ULL * 512, TableSector({{0x0C, 63, 1000}, {0x05, 5000, 2000}}));
        // The hidden entry starts at 305000 + 63 = 305063; 1937 × 512 = 991744 bytes, which is
        // 968.5 KiB, shows as "968KB".
        m_folder->WriteAt(0, 305000ULL * 512, TableSector({{0x1C, 63, 1937}}));
        WriteFveVolumeStart(*m_folder, 0, 305063ULL * 512);

        // Prompts the window shows are collected here and read back through messages and Shown().
        ScriptedPrompts prompts;
        MainWindow w;
        // Item 1 is disk 0; item 0 is the prompt item checked at the end. The end sector of 500000
        // is the disk's 512 × 500000 bytes divided into 512-byte sectors.
        MainWindowAccess::ActivateDiskItem(w, 1);
        auto& f = MainWindowAccess::Form(w);
        QCOMPARE(f.spinBox_SectorStart->value(), qulonglong(0));
        QCOMPARE(f.spinBox_SectorEnd->value(), qulonglong(500000));
        QCOMPARE(MainWindowAccess::DiskPath(w), QString("\\\\.\\PHYSICALDRIVE0"));
        QCOMPARE(MainWindowAccess::CurrentDisk(w), 0);
        const QVector<Row> expected = {{2048, 0xF7, 104857600, "100MB", "NTFS(Bitlocker)", "分区表"},
                                       {300063, 0x0C, 512000, "500KB", "FAT", "分区表"},
                                       {305063, 0xFC, 991744, "968KB", "FAT(Bitlocker)", "分区表"},
                                       {420000, 0x0C, 4194304, "4MB", "FAT", "分区表"}};
        QCOMPARE(Rows(w), expected);

        // A scan of the whole disk finds the two BitLocker volumes again (the hidden one as 0xFB,
        // where the listing says 0xFC), adds no row for them and says that they are listed.
        f.spinBox_SectorStart->setValue(0);
        QSignalSpy finds(&MainWindowAccess::Scanner(w), SIGNAL(SignalOnFindBitBlockPartition(DWORDLONG,BYTE,DWORDLONG)));
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        // The prompt closing the scan is awaited for up to 60 s, and the find count is read only
        // after it.
        QTRY_COMPARE_WITH_TIMEOUT(prompts.messages.size(), 1, 60000);
        QCOMPARE(finds.count(), 2);
        QCOMPARE(prompts.Shown(), QStringList({"完成|扫描到2个BitLocker分区,均已在列表中"}));
        QCOMPARE(Rows(w), expected);

        // The same disk again lists from scratch; the prompt item clears everything.
        f.tableWidget->setCurrentCell(1, 0);
        MainWindowAccess::ActivateDiskItem(w, 1);
        QCOMPARE(Rows(w), expected);
        QCOMPARE(MainWindowAccess::CurrentRow(w), -1);
        MainWindowAccess::ActivateDiskItem(w, 0);
        QCOMPARE(f.tableWidget->rowCount(), 0);
        QVERIFY(MainWindowAccess::StartSectors(w).empty());
        QCOMPARE(MainWindowAccess::CurrentDisk(w), -1);
        QCOMPARE(f.spinBox_SectorEnd->value(), qulonglong(0));
        QVERIFY(MainWindowAccess::DiskPath(w).isEmpty());
    }

    void brokenTablesListWhatWasRead_data()
    {
        QTest::addColumn<int>("expectedRows");
        QTest::addColumn<bool>("breakChain");
        QTest::addColumn<bool>("dropSignature");
        QTest::addColumn<QString>("note");
        QTest::newRow("readable tables") << 2 << false << false << QString();
        // No EBR is written at sector 1000 in this case, so the chain's first link reads as zeros
        // without a signature, while the primary at 100 is still listed.
        QTest::newRow("broken extended chain lists the primary and says where")
            << 1 << true << false << QString("扩展分区链(MBR第2项)在扇区1000处断开:没有55 AA签名。");
        QTest::newRow("MBR without 55 AA lists nothing") << 0 << false << true << QString();
        QTest::newRow("sector 0 all zeros says there is no table")
            << 0 << false << false << QString("磁盘的第一个扇区(MBR)全为零:磁盘上没有分区表。可扫描磁盘查找丢失的BitLocker分区。");
    }

    void brokenTablesListWhatWasRead()
    {
        QFETCH(int, expectedRows);
        QFETCH(bool, breakChain);
        QFETCH(bool, dropSignature);
        QFETCH(QString, note);
        m_folder->CreateDisk(0, 512ULL * 20000);
        auto mbr = TableSector({{0x07, 100, 100}, {0x05, 1000, 5000}});
        // Byte 511 is the second byte of the table's 55 AA signature. Clearing it leaves no rows
        // and an empty status message.
        if (dropSignature)
            mbr[511] = 0;
        // The all-zeros case has no flag column of its own, so it is recognised by its note. In
        // that case the EBR at sector 1000 is still written, but nothing refers to it.
        if (note.contains(QString::fromUtf8("全为零")))
            std::fill(mbr.begin(), mbr.end(), 0);
        m_folder->WriteAt(0, 0, mbr);
        if (!breakChain)
            m_folder->WriteAt(0, 1000ULL * 512, TableSector({{0x07, 63, 100}}));
        MainWindow w;
        MainWindowAccess::ActivateDiskItem(w, 1);
        QCOMPARE(MainWindowAccess::Form(w).tableWidget->rowCount(), expectedRows);
        QCOMPARE(w.statusBar()->currentMessage(), note);
    }

    void diskBeyond2TiBShowsItsRealEnd()
    {
        // 5860533168 sectors is more than 2^32 = 4294967296, the sector count of 2 TiB at 512
        // bytes each. The end therefore has to survive without being cut to 32 bits, both in the
        // spin box value and in its text.
        m_folder->CreateDisk(0, 512ULL * 5860533168ULL);  // a 3 TB disk, sparse
        MainWindow w;
        MainWindowAccess::ActivateDiskItem(w, 1);
        QCOMPARE(MainWindowAccess::Form(w).spinBox_SectorEnd->value(), qulonglong(5860533168ULL));
        QCOMPARE(MainWindowAccess::Form(w).spinBox_SectorEnd->text(), QString("5860533168"));
    }

    void clickSetsTheCurrentRow()
    {
        MainWindow w;
        // The window is shown and page 1 of the stacked widget made current before clicking, so
        // visualItemRect gives a real position on screen.
        w.show();
        MainWindowAccess::AddRow(w, 1, 0x07, 512);
        MainWindowAccess::AddRow(w, 2, 0xF7, 512);
        auto* table = MainWindowAccess::Form(w).tableWidget;
        MainWindowAccess::Form(w).stackedWidget->setCurrentIndex(1);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1, 1)).center());
        QCOMPARE(MainWindowAccess::CurrentRow(w), 1);
    }

    // The menu is offered by the row's BitLocker mark alone; a right click outside the rows does nothing.
    void contextMenuDecision_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("below");
        QTest::addColumn<bool>("menuShown");
        QTest::addColumn<int>("currentRow");
        // For a plain NTFS row the right click still makes that row current but offers no menu.
        // Types 0xFB and 0xFC carry the mark and offer it.
        QTest::newRow("NTFS row: current, no menu") << 0x07 << false << false << 1;
        QTest::newRow("FAT(Bitlocker) row: menu") << 0xFB << false << true << 1;
        QTest::newRow("RAW row with the mark: menu") << 0xFC << false << true << 1;
        // The click lands below both rows, so the current row stays at 0, the value set by the
        // preceding click.
        QTest::newRow("below the last row: nothing") << 0xF7 << true << false << 0;
    }

    void contextMenuDecision()
    {
        QFETCH(int, type);
        QFETCH(bool, below);
        QFETCH(bool, menuShown);
        QFETCH(int, currentRow);
        MainWindow w;
        w.show();
        MainWindowAccess::Form(w).stackedWidget->setCurrentIndex(1);
        auto* table = MainWindowAccess::Form(w).tableWidget;
        MainWindowAccess::AddRow(w, 10, 0x07, 512);
        MainWindowAccess::AddRow(w, 20, static_cast<BYTE>(type), 512);
        // Making row 0 current and emitting clicked gives the window a current row of 0 before the
        // right click, so a change or its absence can be seen.
        table->setCurrentCell(0, 0);
        MainWindowAccess::Form(w).tableWidget->clicked(table->model()->index(0, 0));
        const QPoint at = below ? QPoint(5, table->viewport()->height() - 2)
                                : table->visualItemRect(table->item(1, 0)).center();

        bool seen = false;
        // If the menu opens, its exec runs a nested event loop in which this zero timer fires; it
        // records whether the popup is the row menu and closes it so exec returns. If no menu
        // opens, the timer fires during processEvents below, finds no popup, and seen stays false.
        QTimer::singleShot(0, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                seen = popup == MainWindowAccess::RowMenu(w);
                popup->close();
            }
        });
        emit table->customContextMenuRequested(at);
        QCoreApplication::processEvents();
        QCOMPARE(seen, menuShown);
        QCOMPARE(MainWindowAccess::CurrentRow(w), currentRow);
    }

private:
    std::unique_ptr<DiskFolder> m_folder;
};

QTEST_MAIN(ResultsListingTest)
#include "results_listing_tests.moc"
