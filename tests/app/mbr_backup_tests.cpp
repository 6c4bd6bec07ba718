// Saving sector 0 of the selected disk to a file and writing such a file back.
#include "disk_folder.h"
#include "mainwindow_access.h"
#include "scripted_prompts.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

std::vector<std::uint8_t> Pattern(std::uint8_t seed, std::size_t n = 512)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

}  // namespace

class MbrBackupTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_folder = std::make_unique<DiskFolder>();
        m_folder->CreateDisk(0, 512 * 64);
        m_folder->WriteAt(0, 0, Pattern(1));
        m_prompts = std::make_unique<ScriptedPrompts>();
        m_window = std::make_unique<MainWindow>();
    }
    void cleanup()
    {
        m_window.reset();
        m_prompts.reset();
        m_folder.reset();
    }

    void noSelectedDiskWarnsAndTouchesNothing()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), QStringList({"警告|请选择一个磁盘", "警告|请选择一个磁盘"}));
        QVERIFY(m_prompts->fileRequests.isEmpty());
        // A number past the list counts as no disk too.
        MainWindowAccess::SelectDisk(*m_window, 1);
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->messages.size(), 3);
        QVERIFY(m_prompts->fileRequests.isEmpty());
    }

    void backupThenRestoreGivesBackTheSameSector()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::SelectDisk(*m_window, 0);
        const QString backup = QString::fromStdString(m_folder->Path()) + "/saved.mbr";
        m_prompts->fileAnswers = {backup};
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);

        QCOMPARE(m_prompts->fileRequests.size(), 1);
        const auto& request = m_prompts->fileRequests[0];
        QVERIFY(request.save);
        QCOMPARE(request.parent, m_window.get());
        QVERIFY(request.caption.isEmpty() && request.filter.isEmpty());
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.mbr$").match(request.dir).hasMatch());
        QCOMPARE(m_prompts->Shown(), QStringList({"完成|备份MBR完成:" + backup}));
        const auto original = Pattern(1);
        QCOMPARE(FileBytes(backup), QByteArray(reinterpret_cast<const char*>(original.data()), 512));

        m_folder->WriteAt(0, 0, Pattern(99));  // the MBR gets damaged after the disk was listed
        m_prompts->fileAnswers = {backup};
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->fileRequests[1].parent, nullptr);
        QVERIFY(!m_prompts->fileRequests[1].save);
        QVERIFY(m_prompts->Shown().last().startsWith("错误|磁盘上的分区表在列出分区之后已被改动,未写入任何内容"));
        QCOMPARE(m_folder->ReadAt(0, 0, 512), Pattern(99));

        MainWindowAccess::SelectDisk(*m_window, 0);  // listed again, as the message asks
        m_prompts->fileAnswers = {backup};
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown().last(), QString("完成|导入MBR完成:" + backup));
        QCOMPARE(m_folder->ReadAt(0, 0, 512), original);
        QCOMPARE(m_folder->ReadAt(0, 512, 512), std::vector<std::uint8_t>(512, 0));  // only sector 0 is written
    }

    void existingBackupTargetIsReplacedByExactly512Bytes()
    {
        MainWindowAccess::SelectDisk(*m_window, 0);
        const QString backup = QString::fromStdString(m_folder->Path()) + "/old.mbr";
        WriteFile(backup, Pattern(5, 4096));
        m_prompts->fileAnswers = {backup};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_BackupMbr, Qt::LeftButton);
        const QByteArray bytes = FileBytes(backup);
        QCOMPARE(bytes.size(), 512);
        QCOMPARE(static_cast<std::uint8_t>(bytes[3]), Pattern(1)[3]);
        QVERIFY(!QFile::exists(backup + ".partial"));
    }

    void failedBackupWriteReportsAndKeepsTheTarget()
    {
        MainWindowAccess::SelectDisk(*m_window, 0);
        // A folder of that name cannot be replaced by the backup.
        const QString target = QString::fromStdString(m_folder->Path()) + "/occupied";
        QVERIFY(QDir().mkdir(target));
        m_prompts->fileAnswers = {target};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_BackupMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), QStringList({"错误|写入文件出错"}));
        QVERIFY(QFileInfo(target).isDir());
        QVERIFY(!QFile::exists(target + ".partial"));
    }

    void restoreFileSizes_data()
    {
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("written");
        QTest::newRow("100 bytes refused") << 100 << QStringList({"错误|读入文件错误"}) << false;
        QTest::newRow("511 bytes refused") << 511 << QStringList({"错误|读入文件错误"}) << false;
        QTest::newRow("512 bytes") << 512 << QStringList({"完成|导入MBR完成:%1"}) << true;
        QTest::newRow("4096 bytes: first 512 used") << 4096 << QStringList({"完成|导入MBR完成:%1"}) << true;
    }

    void restoreFileSizes()
    {
        QFETCH(int, fileSize);
        QFETCH(QStringList, messages);
        QFETCH(bool, written);
        MainWindowAccess::SelectDisk(*m_window, 0);
        const QString file = QString::fromStdString(m_folder->Path()) + "/candidate.bin";
        WriteFile(file, Pattern(42, static_cast<std::size_t>(fileSize)));
        m_prompts->fileAnswers = {file};
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_RestoreMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), messages.replaceInStrings("%1", file));
        QCOMPARE(m_folder->ReadAt(0, 0, 512), written ? Pattern(42) : Pattern(1));
        QCOMPARE(m_folder->ReadAt(0, 0, 4096).size(), std::size_t(4096));
    }

    void cancelledDialogsDoNothing()
    {
        auto& f = MainWindowAccess::Form(*m_window);
        MainWindowAccess::SelectDisk(*m_window, 0);
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->fileRequests.size(), 2);
        QVERIFY(m_prompts->messages.isEmpty());
        QCOMPARE(m_folder->ReadAt(0, 0, 512), Pattern(1));
        QCOMPARE(QDir(QString::fromStdString(m_folder->Path())).entryList(QDir::Files).size(), 1);
    }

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
        QFile::remove(QString::fromStdString(m_folder->DiskPath(0)));
        QTest::mouseClick(f.pushButton_BackupMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), QStringList({"错误|错误:2"}));
        QVERIFY(m_prompts->fileRequests.isEmpty());

        const QString file = QString::fromStdString(m_folder->Path()) + "/good.mbr";
        WriteFile(file, Pattern(3));
        m_prompts->fileAnswers = {file};
        QTest::mouseClick(f.pushButton_RestoreMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown().last(), QString("错误|打开磁盘错误"));
        QVERIFY(!QFile::exists(QString::fromStdString(m_folder->DiskPath(0))));
    }

    void emptyDiskGivesAReadError()
    {
        m_folder->CreateDisk(0, 0);
        MainWindowAccess::SelectDisk(*m_window, 0);
        QTest::mouseClick(MainWindowAccess::Form(*m_window).pushButton_BackupMbr, Qt::LeftButton);
        QCOMPARE(m_prompts->messages.size(), 1);
        QVERIFY(m_prompts->messages[0].text.startsWith("错误:"));
        QVERIFY(m_prompts->fileRequests.isEmpty());
    }

private:
    std::unique_ptr<DiskFolder> m_folder;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<MainWindow> m_window;
};

QTEST_MAIN(MbrBackupTest)
#include "mbr_backup_tests.moc"
