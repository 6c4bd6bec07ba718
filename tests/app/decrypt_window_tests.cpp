// Opening the decryption form from the window, and a whole recovery with the real library: a real
// BitLocker volume at an odd sector of a disk image with no partition entry is found by a scan and
// decrypted through the form for the found row, also when its first sectors were overwritten and
// the scan found it from its metadata; and, on a disk beyond 2 TiB, restored. A killed run's
// leftover of another source beside the output is not used, and the form says why.
#include "damaged_volume.h"
#include "disk_folder.h"
#include "faulty_fuse_file.h"
#include "gpt_test_disk.h"
#include "mainwindow_access.h"
#include "partition_fixture.h"
#include "scripted_prompts.h"
#include "platform/fuse_file_server.h"
#include "platform/mount_table.h"
#include "sgdisk.h"
#include "records/job_record.h"
#include "tests/mount/synthetic_ntfs_volume.h"
#include "test_volumes.h"
#include "tests/bitlocker_synth/hex_text.h"
#include "tests/bitlocker_synth/synthetic_volume.h"
#include "base/crc32.h"
#include "widgets/sector_spin_box.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <regex>

#include <unistd.h>

namespace {

constexpr int kGuardMs = 120000;  // a guard against hanging, not a measurement
constexpr DWORDLONG kVolumeSector = 4097;
const QString kFound =
    "完成|已扫描到BitLocker分区,您可以通过点击<恢复Bitlocker分区>按钮来恢复它;或者点击<Bitlocker分区解密>,通过密钥将分区解密为镜像文件";

template <typename T>
T* Child(QWidget* parent, const char* name)
{
    T* child = parent->findChild<T*>(name);
    if (child == nullptr)
        qFatal("no widget %s", name);
    return child;
}

// What Windows wrote into the sample volumes used here.
const QMap<QString, QString> kDescriptions = {
    {"bitlk-aes-xts-128", "DESKTOP-NPM7RCA H: 7/4/2019"},
    {"bitlk-aes-cbc-elephant-128", "WIN-TR6JK2CTSJC New Volume 8/13/2019"},
};

// The key ID Windows shows beside a saved recovery password: its protector GUID's first group.
QString KeyId(const TestVolume& v)
{
    return QString::fromStdString(v.recoveryProtectorGuid).left(8).toUpper();
}

QString Sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

}  // namespace

class DecryptWindowTest : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's file manager.
    void OpenFolder(const QUrl& url) { m_opened << url.toLocalFile(); }

private slots:
    void init()
    {
        m_folder = std::make_unique<DiskFolder>();
        m_prompts = std::make_unique<ScriptedPrompts>();
    }
    void cleanup()
    {
        m_prompts.reset();
        m_folder.reset();
    }

    void startPageOpensTheEmbeddedForm()
    {
        MainWindow w;
        auto* page = MainWindowAccess::DecryptPage(w);
        Child<QLineEdit>(page, "lineEdit_DecryptPath")->setText("left over");
        Child<QLineEdit>(page, "lineEdit_DecryptKey")->setText("left over");
        QTest::mouseClick(MainWindowAccess::Form(w).pushButton_PartitionDecrypt, Qt::LeftButton);
        QCOMPARE(MainWindowAccess::Form(w).stackedWidget->currentIndex(), 2);
        QVERIFY(MainWindowAccess::Form(w).gridLayoutWidget->isAncestorOf(page));
        QVERIFY(Child<QLineEdit>(page, "lineEdit_DecryptPath")->text().isEmpty());
        QVERIFY(Child<QLineEdit>(page, "lineEdit_DecryptKey")->text().isEmpty());
        QCOMPARE(Child<SectorSpinBox>(page, "spinBox_StartSector")->value(), qulonglong(0));
    }

    void decryptNeedsASelectedRow()
    {
        MainWindow w;
        QTest::mouseClick(MainWindowAccess::Form(w).pushButton_BitlockerDecrypt, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), QStringList({"错误|请选择一个扇区"}));
        QVERIFY(!MainWindowAccess::DecryptDialog(w)->isVisible());
    }

    void foundVolumeDecrypts_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::addColumn<bool>("rightKey");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("headerGone");  // sectors 0-15 overwritten by a quick format
        QTest::newRow("recovery password") << "bitlk-aes-xts-128" << true << "完成|解密完毕" << false;
        QTest::newRow("Elephant volume") << "bitlk-aes-cbc-elephant-128" << true << "完成|解密完毕" << false;
        QTest::newRow("wrong key") << "bitlk-aes-xts-128" << false << "错误|解密失败:恢复密钥不正确" << false;
        QTest::newRow("header gone, found from metadata") << "bitlk-aes-xts-128" << true << "完成|解密完毕" << true;
    }

    void foundVolumeDecrypts()
    {
        QFETCH(QString, volume);
        QFETCH(bool, rightKey);
        QFETCH(QString, outcome);
        QFETCH(bool, headerGone);
        const auto sample = Unpack(volume.toStdString());
        if (!sample)
            return;
        const TestVolume& v = sample->volume;
        const std::string& image = sample->image;

        // The volume sits at an odd sector of a larger disk, with no partition entry for it.
        m_folder->CreateDisk(0, 256ULL << 20);
        PlaceVolume(image, headerGone);

        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        MainWindowAccess::DecryptWorker(w)->SetLibraryPath(KB_DISK_LIBRARY);
        MainWindowAccess::ActivateDiskItem(w, 1);
        QCOMPARE(f.tableWidget->rowCount(), 0);
        // Without its header the volume is known from its metadata, which lies further in.
        ScanAfterSector4000(w, headerGone ? 0 : 5000);
        QCOMPARE(m_prompts->Shown(), QStringList({kFound}));
        QCOMPARE(MainWindowAccess::StartSectors(w), std::vector<DWORDLONG>{kVolumeSector});
        QCOMPARE(MainWindowAccess::Types(w), std::vector<BYTE>{0xF7});
        QCOMPARE(f.tableWidget->item(0, 3)->text(), QString::fromUtf8(headerGone ? "元数据" : "扫描"));
        QCOMPARE(MainWindowAccess::Sizes(w), std::vector<DWORDLONG>{DWORDLONG(QFileInfo(QString::fromStdString(image)).size())});
        // Found by its header or from its metadata, the row says which volume it is.
        QCOMPARE(f.tableWidget->item(0, 4)->text(), kDescriptions.value(volume));

        MainWindowAccess::ClickRow(w, 0);
        const QString output = sample->work.path() + "/decrypted.img";
        bool formFilled = false;
        RunDecryptForm(w, [&](QDialog* dialog) {
            QVERIFY(dialog->isVisible());
            QCOMPARE(Child<QLineEdit>(dialog, "lineEdit_DecryptPath")->text(), QString("\\\\.\\PHYSICALDRIVE0"));
            QCOMPARE(Child<SectorSpinBox>(dialog, "spinBox_StartSector")->value(), qulonglong(kVolumeSector));
            // Before a key is typed: which volume, which saved key fits it, what it accepts.
            QCOMPARE(Child<QLabel>(dialog, "label_VolumeInfo")->text(),
                     "描述: " + kDescriptions.value(volume) + "\n恢复密钥 ID: " + KeyId(v) + "\n此卷接受: 恢复密钥、密码");
            QVERIFY(Child<QLabel>(dialog, "label_KeyWarning")->isHidden());
            Child<QLineEdit>(dialog, "lineEdit_ExportImagePath")->setText(output);
            Child<QLineEdit>(dialog, "lineEdit_DecryptKey")
                ->setText(QString::fromStdString(rightKey ? v.recoveryPassword
                                                          : "000000-000000-000000-000000-000000-000000-000000-000000"));
            formFilled = true;
        });
        QVERIFY(formFilled);
        // Success names the image written.
        QCOMPARE(m_prompts->Shown().value(1), rightKey ? outcome + ":" + output : outcome);

        if (rightKey) {
            QCOMPARE(Sha256(output), QString::fromStdString(v.sha256));
        } else {
            QVERIFY(!QFile::exists(output));
        }
        QCOMPARE(QDir(sample->work.path()).entryList(QDir::Files | QDir::Hidden).size(), rightKey ? 2 : 1);
    }

    // A BitLocker partition of the disk's table: its row says which volume it is, and a double
    // click, or the row's menu, shows everything its metadata says.
    void listedVolumeShowsItsInformation()
    {
        const auto sample = Unpack("bitlk-aes-xts-128");
        if (!sample)
            return;
        const TestVolume& v = sample->volume;
        m_folder->CreateDisk(0, 256ULL << 20);
        m_folder->WriteAt(0, 0, TableSector({{0x07, kVolumeSector, 204800}, {0x07, 300000, 1000}}));
        m_folder->CopyFileInto(0, kVolumeSector * 512, sample->image);

        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        MainWindowAccess::ActivateDiskItem(w, 1);
        QCOMPARE(f.tableWidget->rowCount(), 2);
        QCOMPARE(f.tableWidget->item(0, 4)->text(), QString("DESKTOP-NPM7RCA H: 7/4/2019"));
        QCOMPARE(f.tableWidget->item(1, 4)->text(), QString());

        // A row that is no BitLocker volume has no information to show.
        emit f.tableWidget->doubleClicked(f.tableWidget->model()->index(1, 0));
        QVERIFY(w.findChild<QDialog*>("volumeInfoDialog") == nullptr);
        emit f.tableWidget->doubleClicked(f.tableWidget->model()->index(0, 2));
        auto* dialog = w.findChild<QDialog*>("volumeInfoDialog");
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        QStringList lines;
        auto* table = Child<QTableWidget>(dialog, "tableWidget_VolumeInfo");
        for (int row = 0; row < table->rowCount(); ++row)
            lines << table->item(row, 0)->text() + ": " + table->item(row, 1)->text();
        for (const QString& expected :
             {QString("卷 GUID: ") + QString::fromStdString(v.guid), QString("描述: DESKTOP-NPM7RCA H: 7/4/2019"),
              QString("加密方法: AES-128-XTS"), QString("状态: 已完全加密"),
              "保护器: " + QString::fromStdString(v.recoveryProtectorGuid) + "  恢复密钥  恢复密钥 ID: " + KeyId(v),
              "保护器: " + QString::fromStdString(v.passwordProtectorGuid) + "  密码"})
            QVERIFY2(lines.contains(expected), qPrintable(expected + "\n" + lines.join("\n")));
        QVERIFY(Child<QLabel>(dialog, "label_Warning")->isHidden());
        dialog->close();
        QTRY_VERIFY(w.findChild<QDialog*>("volumeInfoDialog") == nullptr);

        MainWindowAccess::ClickRow(w, 0);
        MainWindowAccess::RowMenu(w)->actions().at(3)->trigger();
        QVERIFY(w.findChild<QDialog*>("volumeInfoDialog") != nullptr);
        QCOMPARE(m_prompts->Shown(), QStringList());
    }

    // A volume that only a TPM (or a smart card) unlocks: the form says so before a key is typed.
    void volumeWithoutATypedKeyIsSaidSoBeforehand()
    {
        const auto sample = Unpack("bitlk-aes-xts-128");
        if (!sample)
            return;
        m_folder->CreateDisk(0, 256ULL << 20);
        m_folder->CopyFileInto(0, kVolumeSector * 512, sample->image);
        TurnProtectorsIntoTpm(kVolumeSector * 512);

        MainWindow w;
        MainWindowAccess::ActivateDiskItem(w, 1);
        // As a scan finds it.
        MainWindowAccess::AddRow(w, kVolumeSector, 0xF7, 104857600);
        MainWindowAccess::ClickRow(w, 0);
        auto* dialog = MainWindowAccess::DecryptDialog(w);
        QTimer::singleShot(0, [&] {
            QVERIFY(!Child<QLabel>(dialog, "label_KeyWarning")->isHidden());
            QVERIFY(Child<QLabel>(dialog, "label_KeyWarning")->text().startsWith("此卷没有恢复密钥或密码保护器"));
            QCOMPARE(Child<QLabel>(dialog, "label_VolumeInfo")->text(), QString("描述: DESKTOP-NPM7RCA H: 7/4/2019\n此卷接受: TPM、TPM+PIN"));
            dialog->close();
        });
        QTest::mouseClick(MainWindowAccess::Form(w).pushButton_BitlockerDecrypt, Qt::LeftButton);
        QCOMPARE(m_prompts->Shown(), QStringList());
    }

    // A volume whose protection was suspended carries a clear key: the form says no key is needed,
    // and the library decrypts it without one to the right image; also when the header is gone
    // and the scan found the volume from its metadata.
    void clearKeyVolumeDecryptsWithoutAKey_data()
    {
        QTest::addColumn<bool>("headerGone");
        QTest::newRow("found by its header") << false;
        QTest::newRow("header gone, found from metadata") << true;
    }

    void clearKeyVolumeDecryptsWithoutAKey()
    {
        QFETCH(bool, headerGone);
        kb::synth::SyntheticVolumeSettings settings;
        settings.protectors = {kb::synth::Protector::Clear()};
        QTemporaryDir scratch;
        const std::string image = scratch.path().toStdString() + "/volume.img";
        const kb::synth::SyntheticVolume volume = kb::synth::WriteSyntheticVolume(settings, image);
        m_folder->CreateDisk(0, 16ULL << 20);
        PlaceVolume(image, headerGone);

        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        MainWindowAccess::DecryptWorker(w)->SetLibraryPath(KB_DISK_LIBRARY);
        MainWindowAccess::ActivateDiskItem(w, 1);
        ScanAfterSector4000(w);
        QCOMPARE(MainWindowAccess::StartSectors(w), std::vector<DWORDLONG>{kVolumeSector});
        QCOMPARE(f.tableWidget->item(0, 3)->text(), QString::fromUtf8(headerGone ? "元数据" : "扫描"));

        MainWindowAccess::ClickRow(w, 0);
        QTemporaryDir work;
        const QString output = work.path() + "/decrypted.img";
        RunDecryptForm(w, [&](QDialog* dialog) {
            QVERIFY(!Child<QLabel>(dialog, "label_KeyHint")->isHidden());
            Child<QLineEdit>(dialog, "lineEdit_ExportImagePath")->setText(output);
            QVERIFY(Child<QLineEdit>(dialog, "lineEdit_DecryptKey")->text().isEmpty());
        });
        QCOMPARE(m_prompts->Shown().value(1), "完成|解密完毕:" + output);
        QCOMPARE(Sha256(output).toStdString(),
                 kb::synth::HexText(volume.expectedSha256.data(), volume.expectedSha256.size()));
    }

    // A disk over 2 TiB, as most disks sold today: a volume beyond sector 2^32 is found by a scan
    // whose range is typed beyond 2^31, decrypted through the form to the right image, and
    // restored: refused on an MBR disk, whose entries cannot hold the start, without a byte
    // written; written into both tables of a GPT disk, which sgdisk then finds sound.
    void volumeBeyond2TiBIsFoundDecryptedAndRestored_data()
    {
        QTest::addColumn<bool>("gpt");
        QTest::newRow("MBR disk") << false;
        QTest::newRow("GPT disk") << true;
    }

    void volumeBeyond2TiBIsFoundDecryptedAndRestored()
    {
        QFETCH(bool, gpt);
        const auto sample = Unpack("bitlk-aes-xts-128");
        if (!sample)
            return;
        const TestVolume& v = sample->volume;
        const QTemporaryDir& work = sample->work;
        constexpr DWORDLONG kDiskSectors = 5860533168ULL;  // 3 TB, sparse
        constexpr DWORDLONG kStart = 5000000001ULL;         // beyond 2^32, odd
        constexpr DWORDLONG kVolumeSectors = 204800;        // 100 MiB
        // One NTFS partition at 2048 in either table; boot code in front of the MBR's entries.
        if (gpt) {
            QCOMPARE(QString::fromStdString(MakeGptDisk(*m_folder, 0, kDiskSectors, "-o -n 1:2048:+100M -t 1:0700")),
                     QString());
        } else {
            m_folder->CreateDisk(0, kDiskSectors * 512);
            std::vector<std::uint8_t> mbr = TableSector({{0x07, 2048, 204800}});
            for (std::size_t i = 0; i < 446; ++i)
                mbr[i] = static_cast<std::uint8_t>(i * 13 + 1);
            m_folder->WriteAt(0, 0, mbr);
        }
        m_folder->CopyFileInto(0, kStart * 512, sample->image);
        const std::vector<std::uint8_t> sector0 = m_folder->ReadAt(0, 0, 512);

        MainWindow w;
        w.show();
        MainWindowAccess::DecryptWorker(w)->SetLibraryPath(KB_DISK_LIBRARY);
        auto& f = MainWindowAccess::Form(w);
        QTest::mouseClick(f.pushButton_PartitionRecovery, Qt::LeftButton);
        MainWindowAccess::ActivateDiskItem(w, 1);
        QCOMPARE(f.spinBox_SectorEnd->value(), kDiskSectors);
        QCOMPARE(MainWindowAccess::StartSectors(w), std::vector<DWORDLONG>{2048});
        for (auto [field, typed] : {std::pair{f.spinBox_SectorStart, "4999999000"}, {f.spinBox_SectorEnd, "5000001000"}}) {
            auto* edit = field->findChild<QLineEdit*>();
            edit->selectAll();
            QTest::keyClicks(edit, typed);
        }
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
        QCOMPARE(m_prompts->Shown(), QStringList({kFound}));
        QCOMPARE(MainWindowAccess::StartSectors(w), std::vector<DWORDLONG>({2048, kStart}));
        QCOMPARE(f.tableWidget->item(1, 2)->text(), QString("5000000001"));
        QCOMPARE(f.tableWidget->item(1, 3)->text(), QString("扫描"));

        MainWindowAccess::ClickRow(w, 1);
        const QString output = work.path() + "/decrypted.img";
        RunDecryptForm(w, [&](QDialog* dialog) {
            QCOMPARE(Child<SectorSpinBox>(dialog, "spinBox_StartSector")->value(), qulonglong(kStart));
            QCOMPARE(Child<QLabel>(dialog, "label_Volume")->text(),
                     QString("解密对象:\\\\.\\PHYSICALDRIVE0,起始扇区:5000000001"));
            QVERIFY(Child<QLabel>(dialog, "label_KeyHint")->isHidden());
            Child<QLineEdit>(dialog, "lineEdit_ExportImagePath")->setText(output);
            Child<QLineEdit>(dialog, "lineEdit_DecryptKey")->setText(QString::fromStdString(v.recoveryPassword));
        });
        QCOMPARE(m_prompts->Shown().value(1), "完成|解密完毕:" + output);
        QCOMPARE(Sha256(output), QString::fromStdString(v.sha256));

        m_prompts->messages.clear();
        const QString backup = work.path() + "/tables.bak";
        m_prompts->buttonAnswers = {QMessageBox::Yes};
        m_prompts->fileAnswers = {backup};
        QTest::mouseClick(f.pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        if (!gpt) {
            QCOMPARE(m_prompts->Shown(),
                     QStringList({"错误|该分区的起始扇区超出了MBR分区表项能表示的范围(2^32个扇区),未写入任何内容"}));
            QVERIFY(m_prompts->fileRequests.isEmpty());
            QVERIFY(!QFile::exists(backup));
            QCOMPARE(m_folder->ReadAt(0, 0, 512), sector0);
            return;
        }
        QCOMPARE(m_prompts->Shown(),
                 QStringList({"完成|将备份GPT分区表,然后在GPT分区表第2项写入该分区(起始扇区5000000001,扇区数204800,"
                              "基本数据分区),重启后您会看见多出一块BitLocker分区,如果您的分区有丢失,请点击<还原分区表>"
                              "按钮,选择备份的文件来恢复",
                              "完成|备份GPT分区表完成:" + backup, "完成|导入GPT分区表完成:HD0"}));
        QCOMPARE(QFileInfo(backup).size(), qint64(67 * 512));
        std::string report;
        QVERIFY2(SgdiskFindsNoProblem(m_folder->DiskPath(0), &report), report.c_str());
        const SgdiskRun print = Sgdisk("-p", m_folder->DiskPath(0));
        QCOMPARE(print.exitCode, 0);
        QVERIFY2(std::regex_search(print.output, std::regex("\\n +2 +5000000001 +5000204800 .* 0700 ")),
                 print.output.c_str());
        QVERIFY(Sgdisk("-i 2", m_folder->DiskPath(0)).output.find("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7") !=
                std::string::npos);
        // Listed again, the volume is now a partition of the table, a BitLocker one.
        MainWindowAccess::ActivateDiskItem(w, 1);
        QCOMPARE(MainWindowAccess::StartSectors(w), std::vector<DWORDLONG>({2048, kStart}));
        QCOMPARE(MainWindowAccess::Sizes(w).back(), kVolumeSectors * 512);
        QCOMPARE(f.tableWidget->item(1, 3)->text(), QString("分区表"));
    }

    // A failing disk: the kernel fails reads of one sector in the volume's data area. The volume is
    // found and decrypted through the form, which says that the image is finished but incomplete,
    // with the number of sectors and the list's name; the sector is zeros in the image.
    void unreadableSectorIsReportedByTheForm()
    {
        const auto sample = Unpack("bitlk-aes-cbc-128");
        if (!sample)
            return;
        const TestVolume& v = sample->volume;
        const std::string& image = sample->image;
        m_folder->CreateDisk(1, 256ULL << 20);
        m_folder->CopyFileInto(1, kVolumeSector * 512, image);
        FaultyFuseFile disk(m_folder->DiskPath(1));
        if (disk.Path().empty())
            QSKIP(qPrintable("no FUSE file system could be mounted here (" + QString::fromStdString(disk.WhyNot()) + ")"));
        QCOMPARE(::symlink(disk.Path().c_str(), m_folder->DiskPath(0).c_str()), 0);
        constexpr DWORDLONG kBadInVolume = 0x1000200;
        disk.Fail(kVolumeSector * 512 + kBadInVolume, 512);

        MainWindow w;
        MainWindowAccess::DecryptWorker(w)->SetLibraryPath(KB_DISK_LIBRARY);
        MainWindowAccess::ActivateDiskItem(w, 1);
        ScanAfterSector4000(w, 5000);
        QCOMPARE(MainWindowAccess::StartSectors(w), std::vector<DWORDLONG>{kVolumeSector});

        MainWindowAccess::ClickRow(w, 0);
        const QString output = sample->work.path() + "/decrypted.img";
        RunDecryptForm(w, [&](QDialog* dialog) {
            Child<QLineEdit>(dialog, "lineEdit_ExportImagePath")->setText(output);
            Child<QLineEdit>(dialog, "lineEdit_DecryptKey")->setText(QString::fromStdString(v.recoveryPassword));
        });

        QCOMPARE(m_prompts->Shown().value(1),
                 "完成|解密完毕,但不完整:1个扇区无法读取,在镜像中为零,位置见文件" + output + ".unreadable.txt");
        QVERIFY(disk.FailuresIn(kVolumeSector * 512 + kBadInVolume, 512) > 0);
        QFile list(output + ".unreadable.txt");
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), QByteArray("16777728 512\n"));
        QFile decrypted(output);
        QVERIFY(decrypted.open(QIODevice::ReadOnly));
        QCOMPARE(decrypted.size(), QFileInfo(QString::fromStdString(image)).size());
        QVERIFY(decrypted.seek(kBadInVolume));
        QCOMPARE(decrypted.read(512), QByteArray(512, 0));
    }

    // A killed run of another source left its partial image beside the output: the form says why
    // it is not continued, and writes the whole image, exact.
    void leftoverOfAnotherSourceIsSaidAndNotUsed()
    {
        const auto sample = Unpack("bitlk-aes-xts-128");
        if (!sample)
            return;
        const TestVolume& v = sample->volume;
        const qint64 volumeBytes = QFileInfo(QString::fromStdString(sample->image)).size();
        m_folder->CreateDisk(0, 256ULL << 20);
        m_folder->CopyFileInto(0, kVolumeSector * 512, sample->image);
        const QString output = sample->work.path() + "/decrypted.img";
        // Half done, of the same volume place in another image; its bytes are not the volume's.
        kb::records::JobRecord record;
        record.identity.sourcePath = "/images/another.img";
        record.identity.sourceSize = 256ULL << 20;
        record.identity.volumeOffset = kVolumeSector * 512;
        record.identity.volumeSize = volumeBytes;
        record.identity.keyCheck = std::string(64, 'e');
        record.done = {{0, static_cast<std::uint64_t>(volumeBytes / 2)}};
        const QString partial = sample->work.path() + "/.decrypted.img.partial-Ab12Cd";
        QFile leftover(partial);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        QVERIFY(leftover.write(QByteArray(volumeBytes, '\x5a')) == volumeBytes);
        leftover.close();
        QVERIFY(kb::records::SaveJobRecord(kb::records::RecordPathOf(partial.toStdString()), record));

        MainWindow w;
        MainWindowAccess::DecryptWorker(w)->SetLibraryPath(KB_DISK_LIBRARY);
        MainWindowAccess::ActivateDiskItem(w, 1);
        MainWindowAccess::AddRow(w, kVolumeSector, 0xF7, volumeBytes);
        MainWindowAccess::ClickRow(w, 0);
        RunDecryptForm(w, [&](QDialog* dialog) {
            Child<QLineEdit>(dialog, "lineEdit_ExportImagePath")->setText(output);
            Child<QLineEdit>(dialog, "lineEdit_DecryptKey")->setText(QString::fromStdString(v.recoveryPassword));
        });
        QCOMPARE(m_prompts->Shown(), QStringList({"警告|上次中断的解密读取的是另一个解密盘,重新开始解密",
                                                  "完成|解密完毕:" + output}));
        QCOMPARE(Sha256(output), QString::fromStdString(v.sha256));
    }

    // "浏览文件" on a found volume's row: the form asks for the key, mounts the volume's file
    // system read-only in a folder of its own and opens it; "卸载" and closing the form unmount it
    // and leave nothing behind. A wrong key mounts nothing.
    void foundVolumeIsBrowsedAndUnmounted()
    {
        if (::geteuid() != 0 || !kb::platform::FuseUnavailableReason().empty())
            QSKIP("mounting needs root and FUSE");
        QTemporaryDir work;
        SyntheticNtfsVolume volume;
        const std::string whyNot = volume.Make(work.path().toStdString());
        if (!whyNot.empty())
            QSKIP(whyNot.c_str());
        m_folder->CreateDisk(0, 64ULL << 20);
        m_folder->CopyFileInto(0, kVolumeSector * 512, volume.Image());
        QDesktopServices::setUrlHandler("file", this, "OpenFolder");
        m_opened.clear();

        MainWindow w;
        MainWindowAccess::ActivateDiskItem(w, 1);
        MainWindowAccess::AddRow(w, kVolumeSector, 0xF7, 16 << 20);
        MainWindowAccess::ClickRow(w, 0);
        auto* dialog = MainWindowAccess::DecryptDialog(w);
        auto* key = Child<QLineEdit>(dialog, "lineEdit_DecryptKey");
        auto* browse = Child<QPushButton>(dialog, "pushButton_Browse");
        auto* mounted = Child<QLabel>(dialog, "label_Mounted");
        QString folder;
        bool looked = false;
        QTimer::singleShot(0, [&] {
            // Enter in the key field mounts, when the form was opened to browse.
            key->setText("111111-111111-111111-111111-111111-111111-111111-111111");
            QTest::keyClick(key, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
            QCOMPARE(m_prompts->Shown(), QStringList({"错误|解密失败:恢复密钥不正确"}));
            QVERIFY(m_opened.isEmpty());

            key->setText(QString::fromStdString(SyntheticNtfsVolume::RecoveryPassword()));
            QTest::keyClick(key, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(mounted->isVisible(), kGuardMs);
            QCOMPARE(m_opened.size(), 1);
            folder = m_opened.at(0);
            QCOMPARE(mounted->text(), "NTFS文件系统已只读挂载到 " + folder);
            QCOMPARE(browse->text(), QString("卸载"));
            QVERIFY(QDir(folder).entryList(QDir::Files).contains("notes.txt"));
            QFile notes(folder + "/notes.txt");
            QVERIFY(!notes.open(QIODevice::ReadWrite));

            QTest::mouseClick(browse, Qt::LeftButton);
            QVERIFY(!QFileInfo::exists(folder));
            QVERIFY(!mounted->isVisible());
            QCOMPARE(browse->text(), QString("浏览文件"));

            // Mounted again, then the form is closed.
            QTest::mouseClick(browse, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 2, kGuardMs);
            folder = m_opened.at(1);
            QVERIFY(QFileInfo(folder).isDir());
            looked = true;
            dialog->close();
        });
        MainWindowAccess::RowMenu(w)->actions().at(2)->trigger();
        QVERIFY(looked);
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(m_prompts->messages.size(), 1);
        for (const kb::platform::MountEntry& entry : kb::platform::ReadMountTable())
            QVERIFY2(entry.mountPoint.find("kestrin-bitlocker-") == std::string::npos, entry.mountPoint.c_str());
        QDesktopServices::unsetUrlHandler("file");
    }

private:
    // A sample volume unpacked into a folder of its own, where the test also writes its output.
    struct UnpackedVolume {
        TestVolume volume;
        QTemporaryDir work;
        std::string image;
    };

    // The sample volume `name`, unpacked; nullptr when the samples are not here (the test is
    // skipped) or it cannot be unpacked (the test fails): the test then returns.
    std::unique_ptr<UnpackedVolume> Unpack(const std::string& name)
    {
        const auto volumes = LoadTestVolumes();
        if (volumes.empty()) {
            QTest::qSkip("KESTRIN_TEST_VOLUMES is not set: the real BitLocker volumes are not available", __FILE__,
                         __LINE__);
            return nullptr;
        }
        auto unpacked = std::make_unique<UnpackedVolume>();
        unpacked->volume = volumes.at(name);
        unpacked->image = DecompressTestVolume(name, unpacked->work.path().toStdString());
        if (unpacked->image.empty()) {
            QTest::qFail(qPrintable("the sample volume " + QString::fromStdString(name) + " could not be unpacked"),
                         __FILE__, __LINE__);
            return nullptr;
        }
        return unpacked;
    }

    // Scans the listed disk from sector 4000 (to lastSector, or to its end when 0) and awaits the
    // scan's message.
    void ScanAfterSector4000(MainWindow& w, DWORDLONG lastSector = 0)
    {
        auto& f = MainWindowAccess::Form(w);
        f.spinBox_SectorStart->setValue(4000);
        if (lastSector != 0)
            f.spinBox_SectorEnd->setValue(lastSector);
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 1, kGuardMs);
    }

    // Opens the decryption form of the selected row, which runs modally: `fill` looks at it and
    // fills it in from inside its own event loop, then the decryption runs and its message is
    // awaited (the second the prompts have shown) before the form is closed.
    void RunDecryptForm(MainWindow& w, const std::function<void(QDialog*)>& fill)
    {
        auto* dialog = MainWindowAccess::DecryptDialog(w);
        QTimer::singleShot(0, [&] {
            fill(dialog);
            QTest::mouseClick(Child<QPushButton>(dialog, "pushButton_Decrypt"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 2, kGuardMs);
            dialog->close();
        });
        QTest::mouseClick(MainWindowAccess::Form(w).pushButton_BitlockerDecrypt, Qt::LeftButton);
    }

    // The volume image at kVolumeSector of disk 0, whole or with its first sectors overwritten as
    // a quick format leaves them (then a scan finds it from its metadata).
    void PlaceVolume(const std::string& image, bool headerGone)
    {
        if (headerGone)
            PlaceDamagedVolume(*m_folder, 0, kVolumeSector, image, VolumeDamage{});
        else
            m_folder->CopyFileInto(0, kVolumeSector * 512, image);
    }

    // Makes the two protectors of the sample volume at byte volume of disk 0 a TPM and a TPM+PIN
    // one, in each metadata copy, with the copy's CRC-32 made to match again.
    void TurnProtectorsIntoTpm(std::uint64_t volume)
    {
        const std::vector<std::uint8_t> header = m_folder->ReadAt(0, volume, 512);
        for (int k = 0; k < 3; ++k) {
            std::uint64_t copy = 0;
            for (int i = 7; i >= 0; --i)
                copy = copy << 8 | header[0xB0 + 8 * k + i];
            std::vector<std::uint8_t> block = m_folder->ReadAt(0, volume + copy, 0x10000);
            const std::size_t metadataEnd = 64 + (block[64] | block[65] << 8 | block[66] << 16);
            const std::uint16_t replacement[] = {0x0100, 0x0500};
            int found = 0;
            for (std::size_t at = 112; at + 8 <= metadataEnd && found < 2;) {
                const std::size_t size = block[at] | block[at + 1] << 8;
                if (size < 8)
                    break;
                if (block[at + 2] == 0x02 && block[at + 3] == 0 && block[at + 4] == 0x08 && block[at + 5] == 0) {
                    block[at + 8 + 26] = static_cast<std::uint8_t>(replacement[found]);
                    block[at + 8 + 27] = static_cast<std::uint8_t>(replacement[found] >> 8);
                    ++found;
                }
                at += size;
            }
            QCOMPARE(found, 2);
            const std::size_t covered = (block[8] | block[9] << 8) * 16;
            const std::uint32_t crc = kb::Crc32(block.data(), covered);
            for (int i = 0; i < 4; ++i)
                block[covered + 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
            m_folder->WriteAt(0, volume + copy, block);
        }
    }

    std::unique_ptr<DiskFolder> m_folder;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    QStringList m_opened;  // folders handed to the file manager
};

QTEST_MAIN(DecryptWindowTest)
#include "decrypt_window_tests.moc"
