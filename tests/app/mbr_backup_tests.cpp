// Saving sector 0 of the selected disk to a file and writing such a file back.
#include "mainwindow_access.h"
#include "window_test_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Bytes that differ from seed to seed, with the boot signature 55 AA closing the first sector.
std::vector<std::uint8_t> Pattern(std::uint8_t seed, std::size_t n = 512)
{
    // Each byte is seed + i*7 cut to 8 bits, so seed 1 gives 1, 8, 15, 22 and wraps at i = 37 (1 +
    // 259 → 4). Bytes 510 and 511 are overwritten only when a whole sector is built, so a 100- or
    // 511-byte pattern has no 55 AA.
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    if (n >= 512) {
        v[510] = 0x55;
        v[511] = 0xAA;
    }
    return v;
}

// The one file the restore saved the replaced sector 0 to, beside the restored file.
QString SafetyCopy(const QString& folder)
{
    // Returns an empty string when no file or more than one file matches the name pattern, so an
    // isEmpty check fails if copies pile up as well as when none was made.
    const QStringList copies = QDir(folder).entryList({"*-before-restore*.mbr"}, QDir::Files);
    return copies.size() == 1 ? folder + "/" + copies[0] : QString();
}

// The open result is not checked: a missing file reads as an empty array, so the comparison that
// follows fails rather than the test aborting.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    QFile f(path);
    // Truncate makes a reused path hold exactly the given bytes, with nothing left over from an
    // earlier, longer file.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

}  // namespace

// Every test starts with disk 0 of 64 sectors whose sector 0 is Pattern(1). Dialog answers are
// queued in m_prompts fileAnswers and buttonAnswers beforehand, and what the window asked or
// showed is read back from fileRequests and messages.
class MbrBackupTest : public WindowTestFixture
{
    Q_OBJECT

private slots:
    void init()
    {
        // The disk is created and written before OpenWindow, so the window's first listing already
        // sees Pattern(1) in sector 0; 512 * 64 bytes is 64 sectors.
        OpenDisks();
        m_folder->CreateDisk(0, 512 * 64);
        m_folder->WriteAt(0, 0, Pattern(1));
        OpenWindow();
    }
    void cleanup() { CloseAll(); }

    void noSelectedDiskWarnsAndTouchesNothing()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        // Both buttons give the same warning before any file dialog opens.
        QCOMPARE(m_prompts->Shown(), QStringList({"警告|请选择一个磁盘", "警告|请选择一个磁盘"}));
        QVERIFY(m_prompts->fileRequests.isEmpty());
        // A number past the list counts as no disk too.
        MainWindowAccess::SelectDisk(*m_window, 1);
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);
        // A third warning is shown, and still no file dialog is opened.
        QCOMPARE(m_prompts->messages.size(), 3);
        QVERIFY(m_prompts->fileRequests.isEmpty());
    }

    void backupThenRestoreGivesBackTheSameSector()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::SelectDisk(*m_window, 0);
        const QString backup = QString::fromStdString(m_folder->Path()) + "/saved.mbr";
        // The queued path is the answer the next file dialog returns.
        m_prompts->fileAnswers = {backup};
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);

        QCOMPARE(m_prompts->fileRequests.size(), 1);
        const auto& request = m_prompts->fileRequests[0];
        QVERIFY(request.save);
        QCOMPARE(request.parent, m_window.get());
        QVERIFY(request.caption.isEmpty() && request.filter.isEmpty());
        // The proposed name is a timestamp: a four-digit group and five two-digit groups joined by
        // dashes, ending in .mbr.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.mbr$").match(request.dir).hasMatch());
        QCOMPARE(m_prompts->Shown(), QStringList({"完成|备份MBR完成:" + backup}));
        const auto original = Pattern(1);
        QCOMPARE(FileBytes(backup), QByteArray(reinterpret_cast<const char*>(original.data()), 512));

        // Sector 0 now differs from what was read when the disk was listed, so the restore must
        // refuse: sector 0 keeps Pattern(99) and no safety copy appears.
        m_folder->WriteAt(0, 0, Pattern(99));  // the MBR gets damaged after the disk was listed
        m_prompts->fileAnswers = {backup};
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        // The restore's open dialog has no parent, unlike the backup's save dialog checked above.
        QCOMPARE(m_prompts->fileRequests[1].parent, nullptr);
        QVERIFY(!m_prompts->fileRequests[1].save);
        QVERIFY(m_prompts->Shown().last().startsWith("错误|磁盘上的分区表在列出分区之后已被改动,未写入任何内容"));
        QCOMPARE(m_folder->ReadAt(0, 0, 512), Pattern(99));
        QVERIFY(SafetyCopy(QString::fromStdString(m_folder->Path())).isEmpty());

        // Selecting the disk again rereads sector 0 as Pattern(99), so the same restore is
        // accepted and the safety copy holds that damaged sector.
        MainWindowAccess::SelectDisk(*m_window, 0);  // listed again, as the message asks
        m_prompts->fileAnswers = {backup};
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        const QString safetyCopy = SafetyCopy(QString::fromStdString(m_folder->Path()));
        QVERIFY(!safetyCopy.isEmpty());
        QCOMPARE(m_prompts->Shown().last(), QString("完成|导入MBR完成:" + backup + "\n原0扇区已备份到:" + safetyCopy));
        QCOMPARE(m_folder->ReadAt(0, 0, 512), original);
        QCOMPARE(m_folder->ReadAt(0, 512, 512), std::vector<std::uint8_t>(512, 0));  // only sector 0 is written
    }

    // A backup may be the only good copy of a table: an existing file is never replaced, not even
    // after the file dialog's own question; a free name beside it is offered, and the backup there
    // is exactly the 512 bytes of sector 0.
    void existingBackupIsNeverReplaced()
    {
        // Both old.mbr and "old (1).mbr" exist, so the free name offered must be "old (2).mbr".
        // Two answers are queued: the refused existing name, then the offered one.
        MainWindowAccess::SelectDisk(*m_window, 0);
        const QString folder = QString::fromStdString(m_folder->Path());
        const QString old = folder + "/old.mbr";
        WriteFile(old, Pattern(5, 4096));
        WriteFile(folder + "/old (1).mbr", Pattern(6));
        m_prompts->fileAnswers = {old, folder + "/old (2).mbr"};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_BackupMbr, Qt::LeftButton);

        QCOMPARE(m_prompts->fileRequests.size(), 2);
        // The second dialog is opened with the free name already filled in.
        QCOMPARE(m_prompts->fileRequests[1].dir, folder + "/old (2).mbr");
        QCOMPARE(m_prompts->Shown(),
                 QStringList({"警告|该文件已存在,备份不会覆盖它(它可能是分区表唯一完好的副本),请另选文件名:" + old,
                              "完成|备份MBR完成:" + folder + "/old (2).mbr"}));
        // old.mbr keeps its 4096 bytes, so it was neither truncated nor overwritten.
        QCOMPARE(FileBytes(old).size(), 4096);
        const QByteArray bytes = FileBytes(folder + "/old (2).mbr");
        QCOMPARE(bytes.size(), 512);
        // Byte 3 of Pattern(1) is 22, while Pattern(5) or Pattern(6) would give 26 or 27, so the
        // backup came from sector 0.
        QCOMPARE(static_cast<std::uint8_t>(bytes[3]), Pattern(1)[3]);
    }

    void failedBackupWriteReportsAndKeepsTheTarget()
    {
        MainWindowAccess::SelectDisk(*m_window, 0);
        // A file in a folder that does not exist cannot be written.
        const QString target = QString::fromStdString(m_folder->Path()) + "/no-such-folder/backup.mbr";
        m_prompts->fileAnswers = {target};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_BackupMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), QStringList({"错误|写入文件出错"}));
        // Neither the target nor a name with .partial appended is left behind after the failure.
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + ".partial"));
    }

    // A file is written back only when it is a partition table, the user has seen its four entries
    // and said yes, and the sector it replaces is saved beside it.
    void restoreFromFile_data()
    {
        // An empty refusal means the confirmation path is taken; answer is unused on refusal rows.
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<bool>("signature");
        QTest::addColumn<int>("answer");  // to the confirmation, when one is shown
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("written");
        // 511 bytes is one short of a sector and is refused exactly like 100.
        QTest::newRow("100 bytes refused") << 100 << true << 0 << "错误|读入文件错误" << false;
        QTest::newRow("511 bytes refused") << 511 << true << 0 << "错误|读入文件错误" << false;
        QTest::newRow("no 55 AA refused") << 512 << false << 0
                                          << "错误|该文件不是分区表备份(第510、511字节不是55 AA),未写入磁盘" << false;
        QTest::newRow("confirmation declined") << 512 << true << int(QMessageBox::No) << "" << false;
        // Escape, the dialog being closed, counts as a refusal just as No does.
        QTest::newRow("confirmation closed") << 512 << true << int(QMessageBox::Escape) << "" << false;
        QTest::newRow("512 bytes") << 512 << true << int(QMessageBox::Yes) << "" << true;
        // Only the first 512 bytes of a longer file reach the disk.
        QTest::newRow("4096 bytes: first 512 used") << 4096 << true << int(QMessageBox::Yes) << "" << true;
    }

    void restoreFromFile()
    {
        QFETCH(int, fileSize);
        QFETCH(bool, signature);
        QFETCH(int, answer);
        QFETCH(QString, refusal);
        QFETCH(bool, written);
        MainWindowAccess::SelectDisk(*m_window, 0);
        const QString folder = QString::fromStdString(m_folder->Path());
        const QString file = folder + "/candidate.bin";
        // Entry 1: active NTFS at 2048; entry 2: BitLocker-marked FAT at 409600; entries 3, 4 empty.
        auto bytes = Pattern(42, static_cast<std::size_t>(fileSize));
        // Files shorter than a sector keep the raw pattern, since they are refused before any
        // entry is read.
        if (fileSize >= 512) {
            // Clearing offsets 446–509, the four 16-byte entries of the MBR, leaves entries 3 and
            // 4 empty once two entries are copied over it.
            std::fill(bytes.begin() + 446, bytes.begin() + 510, 0);
            const std::uint8_t entries[32] = {0x80, 0, 0, 0, 0x07, 0, 0, 0, 0x00, 0x08, 0, 0, 0x00, 0x20, 0, 0,
                                              0x00, 0, 0, 0, 0xFB, 0, 0, 0, 0x00, 0x40, 0x06, 0, 0x00, 0x00, 0x01, 0};
            std::copy(std::begin(entries), std::end(entries), bytes.begin() + 446);
            // Zeroing byte 511 breaks the 55 AA signature, while the entries stay valid.
            if (!signature)
                bytes[511] = 0;
        }
        WriteFile(file, bytes);
        m_prompts->fileAnswers = {file};
        m_prompts->buttonAnswers = {static_cast<QMessageBox::StandardButton>(answer)};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreMbr, Qt::LeftButton);

        // Looked up before the branches: it must be empty when nothing was written and must name
        // the real file when something was.
        const QString safetyCopy = SafetyCopy(folder);
        if (!refusal.isEmpty()) {
            QCOMPARE(m_prompts->Shown(), QStringList({refusal}));
        } else {
            // The confirmation is always first; a completion message follows only when the disk
            // was written.
            QCOMPARE(m_prompts->messages.size(), written ? 2 : 1);
            const auto& confirmation = m_prompts->messages[0];
            QCOMPARE(confirmation.buttons, QMessageBox::Yes | QMessageBox::No);
            // No is the default, so pressing Enter writes nothing.
            QCOMPARE(confirmation.defaultButton, QMessageBox::No);
            QCOMPARE(confirmation.title, QString("警告"));
            QVERIFY2(confirmation.text.contains("分区1:类型0x07,起始扇区2048,扇区数8192,活动\n"
                                                "分区2:类型0xFB,起始扇区409600,扇区数65536\n"
                                                "分区3:空\n分区4:空"),
                     qPrintable(confirmation.text));
        }
        if (written) {
            QCOMPARE(m_prompts->Shown().last(), QString("完成|导入MBR完成:" + file + "\n原0扇区已备份到:" + safetyCopy));
            // The confirmation already names the safety copy, so its path is fixed before the user
            // answers.
            QVERIFY(m_prompts->messages[0].text.contains(safetyCopy));
            QCOMPARE(m_folder->ReadAt(0, 0, 512), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 512));
            // The automatic backup holds the sector that was replaced.
            QCOMPARE(FileBytes(safetyCopy), QByteArray(reinterpret_cast<const char*>(Pattern(1).data()), 512));
        } else {
            QCOMPARE(m_folder->ReadAt(0, 0, 512), Pattern(1));
            QVERIFY(safetyCopy.isEmpty());
            // Only the disk image and candidate.bin exist, which rules out any safety copy or
            // stray file.
            QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);  // the disk and the chosen file
        }
    }

    // No answers are queued, so both dialogs return as cancelled.
    void cancelledDialogsDoNothing()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::SelectDisk(*m_window, 0);
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->fileRequests.size(), 2);
        QVERIFY(m_prompts->messages.isEmpty());
        QCOMPARE(m_folder->ReadAt(0, 0, 512), Pattern(1));
        // Only the disk image is in the folder.
        QCOMPARE(QDir(QString::fromStdString(m_folder->Path())).entryList(QDir::Files).size(), 1);
    }

    // Unlike a short file, which shows a read error, a path that does not exist ends the restore
    // with no message at all.
    void unreadableRestoreFileEndsSilently()
    {
        MainWindowAccess::SelectDisk(*m_window, 0);
        m_prompts->fileAnswers = {QString::fromStdString(m_folder->Path()) + "/missing.mbr"};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreMbr, Qt::LeftButton);
        QVERIFY(m_prompts->messages.isEmpty());
        QCOMPARE(m_folder->ReadAt(0, 0, 512), Pattern(1));
    }

    void diskThatCannotBeOpened()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::SelectDisk(*m_window, 0);
        // The disk's file is removed after listing, so opening the disk fails on both buttons with
        // the same message.
        QFile::remove(QString::fromStdString(m_folder->DiskPath(0)));
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);
        // Backup reports the failure before any file dialog opens.
        QCOMPARE(m_prompts->Shown(), QStringList({"错误|错误:2"}));
        QVERIFY(m_prompts->fileRequests.isEmpty());

        const QString file = QString::fromStdString(m_folder->Path()) + "/good.mbr";
        WriteFile(file, Pattern(3));
        m_prompts->fileAnswers = {file};
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown().last(), QString("错误|错误:2"));
        // The failed restore does not create the disk file again.
        QVERIFY(!QFile::exists(QString::fromStdString(m_folder->DiskPath(0))));
    }

    void emptyDiskGivesAReadError()
    {
        // Recreating disk 0 with zero length leaves no sector 0 to read; only the message prefix
        // is checked.
        m_folder->CreateDisk(0, 0);
        MainWindowAccess::SelectDisk(*m_window, 0);
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_BackupMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->messages.size(), 1);
        QVERIFY(m_prompts->messages[0].text.startsWith("错误:"));
        QVERIFY(m_prompts->fileRequests.isEmpty());
    }
};

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_MAIN(MbrBackupTest)
#include "mbr_backup_tests.moc"
