// The decryption form, driven as a user does, with message boxes and file dialogs answered
// through the prompts seam and the decryption done by the test library.
#include "dialogs/cbitlockerdecrypt.h"
#include "records/job_record.h"
#include "bitlocker/disk_library.h"
#include "decrypt/cdecryptworker.h"
#include "disk_folder.h"
#include "recovery/decrypt_outcome.h"
#include "fake_library_control.h"
#include "scripted_prompts.h"
#include "tests/bitlocker_synth/synthetic_volume.h"
#include "widgets/sector_spin_box.h"
#include "worker_harness.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr int kGuardMs = 60000;  // guard for waits on the worker thread, never a measurement
// Every group a multiple of 11 no greater than 720885, as a real recovery password's.
const char* const kKey = "042647-302313-590458-071500-554323-116567-412181-516978";
const QString kMissingLibrary = FakeLibraryPath("libnothing-here.so");
// What a request that went out to the missing library ends with.
const QString kRequestSent = QString::fromUtf8("错误|DLL载入失败");

template <typename T>
T* Child(QWidget& dialog, const char* name)
{
    T* child = dialog.findChild<T*>(name);
    if (child == nullptr)
        qFatal("no widget %s", name);
    return child;
}

QLineEdit* Source(QWidget& d) { return Child<QLineEdit>(d, "lineEdit_DecryptPath"); }
QLineEdit* Output(QWidget& d) { return Child<QLineEdit>(d, "lineEdit_ExportImagePath"); }
QLineEdit* Key(QWidget& d) { return Child<QLineEdit>(d, "lineEdit_DecryptKey"); }
QPushButton* DecryptButton(QWidget& d) { return Child<QPushButton>(d, "pushButton_Decrypt"); }
QProgressBar* Progress(QWidget& d) { return Child<QProgressBar>(d, "progressBar_Decrypt"); }
QComboBox* DiskList(QWidget& d) { return Child<QComboBox>(d, "comboBox_HardDiskList"); }
QLabel* VolumeLine(QWidget& d) { return Child<QLabel>(d, "label_Volume"); }
QLabel* ProgressLine(QWidget& d) { return Child<QLabel>(d, "label_Progress"); }

void Click(QWidget& d, const char* button) { QTest::mouseClick(Child<QPushButton>(d, button), Qt::LeftButton); }

void Fill(QWidget& d, const QString& source, const QString& output, const QString& key)
{
    Source(d)->setText(source);
    Output(d)->setText(output);
    Key(d)->setText(key);
}

QStringList ItemTexts(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The input controls that a run disables together.
const char* const kInputControls[] = {"lineEdit_DecryptKey",   "lineEdit_DecryptPath", "lineEdit_ExportImagePath",
                                      "pushButton_FromImage",  "pushButton_RefreshList", "pushButton_View",
                                      "spinBox_Size",          "spinBox_StartSector",  "comboBox_HardDiskList",
                                      "pushButton_ShowKey"};

}  // namespace

class DecryptDialogTests : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void startChecks_data();
    void startChecks();
    void mistypedGroupsGoToTheRepair();
    void keyFileAndFolderAreShownBeforeDecrypting();
    void requestCarriesSourceAndOffset_data();
    void requestCarriesSourceAndOffset();
    void metadataPositionFollowsTheScannedDisk_data();
    void metadataPositionFollowsTheScannedDisk();
    void volumeLine();
    void clearKeyHint_data();
    void clearKeyHint();
    void keyShowHide();
    void fileDialogs_data();
    void fileDialogs();
    void diskListStopsAtFirstGap();
    void outcome_data();
    void outcome();
    void unreadableSectorsAreReported_data();
    void unreadableSectorsAreReported();
    void runShowsProgressAndStops();
    void progressFormula();
    void secondClickBeforeStartIsIgnored();
    void stopWhileLibraryLoadsIsKept();
    void otherFormStopsTheRun_data();
    void otherFormStopsTheRun();
    void escapeLeavesEmbeddedFormInPlace();
    void enterInTheKeyFieldStartsNeverAChooser();
    void focusGoesToWhatIsLeftToType();
    void typedExistingOutputIsReplacedOnlyAfterAQuestion();
    void interruptedRunIsOfferedToContinue_data();
    void interruptedRunIsOfferedToContinue();
    void leftoverTheLibraryRefusesGivesAWholeRun();
    void finishedImageWithAListOffersARetry_data();
    void finishedImageWithAListOffersARetry();
    void typedExistingDeviceIsWrittenOnlyAfterAQuestion();

private:
    // A killed run's partial image of out.img in folder, 61 % done, of /images/volume.img at 0.
    static void LeaveLeftover(const QString& folder);
    // The mode flag of each call of the library's main ("-c", "-R" or "").
    QStringList ModeFlags();
    FakeLibraryControl& Control() { return m_session->control; }
    // Waits until the form's request has ended and the form is idle again.
    static bool BackToIdle(QWidget& d) { return Key(d)->isEnabled(); }

    std::unique_ptr<FakeLibrarySession> m_session;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<DiskFolder> m_disks;  // no real disk is ever listed
};

void DecryptDialogTests::init()
{
    m_session = std::make_unique<FakeLibrarySession>();
    m_prompts = std::make_unique<ScriptedPrompts>();
    m_disks = std::make_unique<DiskFolder>();
}

void DecryptDialogTests::cleanup()
{
    m_disks.reset();
    m_prompts.reset();
    m_session.reset();
}

void DecryptDialogTests::form()
{
    CDecryptWorker worker;
    CBitlockerDecrypt d(&worker);

    QCOMPARE(d.objectName(), QString("CBitlockerDecrypt"));
    QCOMPARE(d.windowTitle(), QString::fromUtf8("Bitlocker解密"));
    QCOMPARE(d.size(), QSize(631, 491));
    QCOMPARE(d.maximumWidth(), 800);
    QCOMPARE(d.windowModality(), Qt::NonModal);

    const struct {
        const char* name;
        const char* text;
    } texts[] = {{"label", "解密盘路径"},       {"pushButton_FromImage", "从镜像"}, {"label_3", "从硬盘解密"},
                 {"pushButton_RefreshList", "刷新列表"}, {"label_5", "导出路径"},    {"pushButton_View", "浏览"},
                 {"label_4", "解密密钥"},         {"label_StartSector", "起始扇区"}, {"label_Size", "总扇区数(可不写)"},
                 {"pushButton_Decrypt", "开始解密"}};
    for (const auto& t : texts) {
        QWidget* w = Child<QWidget>(d, t.name);
        const QString text = w->property("text").toString();
        QVERIFY2(text == QString::fromUtf8(t.text), t.name);
    }

    for (const char* hidden : {"label_StartSector", "label_Size", "spinBox_StartSector", "spinBox_Size"})
        QVERIFY2(Child<QWidget>(d, hidden)->isHidden(), hidden);
    QCOMPARE(Child<QSpinBox>(d, "spinBox_Size")->maximum(), 2147483647);
    QCOMPARE(Child<QSpinBox>(d, "spinBox_Size")->value(), 0);
    QCOMPARE(Child<SectorSpinBox>(d, "spinBox_StartSector")->maximum(), ~qulonglong{0});
    QCOMPARE(Child<SectorSpinBox>(d, "spinBox_StartSector")->value(), qulonglong(0));
    QCOMPARE(Child<QPushButton>(d, "pushButton_ShowKey")->text(), QString::fromUtf8("显示"));
    QVERIFY(Child<QPushButton>(d, "pushButton_ShowKey")->isCheckable());

    // Laid out at its initial size, no label is cut off.
    d.show();
    for (QLabel* label : d.findChildren<QLabel*>()) {
        if (label->isVisible())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
    }
    // The key field takes the form's width but for its label, room for a whole recovery password;
    // the key file buttons and the show button sit on a row of their own below it.
    QVERIFY2(Key(d)->width() > d.width() * 3 / 4, qPrintable(QString::number(Key(d)->width())));
    const int belowKey = Key(d)->mapTo(&d, QPoint(0, Key(d)->height())).y();
    for (const char* button : {"pushButton_KeyFile", "pushButton_KeyFolder", "pushButton_ShowKey"})
        QVERIFY2(Child<QPushButton>(d, button)->mapTo(&d, QPoint()).y() >= belowKey, button);
    QCOMPARE(Progress(d)->minimum(), 0);
    QCOMPARE(Progress(d)->maximum(), 10000);
    QCOMPARE(Progress(d)->value(), 0);
    QCOMPARE(Key(d)->echoMode(), QLineEdit::Password);

    // Top to bottom, left to right, as the form reads.
    const char* const tabOrder[] = {"lineEdit_DecryptPath",     "pushButton_FromImage", "comboBox_HardDiskList",
                                    "pushButton_RefreshList",   "lineEdit_ExportImagePath", "pushButton_View",
                                    "lineEdit_DecryptKey",      "pushButton_ShowKey",   "pushButton_Browse",
                                    "pushButton_Decrypt"};
    for (size_t i = 0; i + 1 < std::size(tabOrder); ++i) {
        // A spin box's own line edit follows it in the chain.
        QWidget* widget = Child<QWidget>(d, tabOrder[i]);
        QWidget* next = widget->nextInFocusChain();
        while (widget->isAncestorOf(next))
            next = next->nextInFocusChain();
        QVERIFY2(next == Child<QWidget>(d, tabOrder[i + 1]), tabOrder[i]);
    }
}

void DecryptDialogTests::startChecks_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("refusal");  // the message, or empty when the request goes out

    const QString src = "/images/volume.img";
    const QString out = "/tmp/out.img";
    const auto badKey = [](const char* reason) { return QString::fromUtf8("错误|密钥格式错误:") + QString::fromUtf8(reason); };
    const QString noKey = badKey("未输入恢复密钥");
    const QString incomplete = QString::fromUtf8("错误|请将设置填写完整");

    QTest::newRow("48-digit key") << src << out << kKey << "";
    QTest::newRow("pasted with blanks") << src << out << "042647 302313 590458 071500 554323 116567 412181 516978" << "";
    QTest::newRow("full-width digits") << src << out << "０４２６４７-302313-590458-071500-554323-116567-412181-516978" << "";
    QTest::newRow("seven groups") << src << out << "042647-302313-590458-071500-554323-116567-412181"
                                  << badKey("有7组数字,恢复密钥应为8组,每组6位");
    QTest::newRow("letter in a group") << src << out << "042647-30a313-590458-071500-554323-116567-412181-516978"
                                       << badKey("“a”不是数字或分隔符(恢复密钥为8组数字,组间用短横线、空格或点分隔)");
    QTest::newRow("empty key") << src << out << "" << noKey;
    QTest::newRow("all empty: the key is checked first") << "" << "" << "" << noKey;
    QTest::newRow("no output") << src << "" << kKey << incomplete;
    QTest::newRow("no source") << "" << out << kKey << incomplete;
    QTest::newRow("neither path") << "" << "" << kKey << incomplete;
    // Any existing file does as the source image; the output would be it.
    const QString image = QCoreApplication::applicationFilePath();
    QTest::newRow("output is the source") << image << image << kKey
                                          << QString::fromUtf8("错误|解密失败:") +
                                                 QString::fromUtf8(kb::recovery::DecryptOutcomeFor(
                                                     kb::bitlocker::kResultOutputIsSource).reason) +
                                                 ":" + image;
}

// With a worker on this thread and no library, a request that goes out ends at once with
// "DLL载入失败"; a refused one shows its message and sends nothing.
void DecryptDialogTests::startChecks()
{
    QFETCH(QString, source);
    QFETCH(QString, output);
    QFETCH(QString, key);
    QFETCH(QString, refusal);

    CDecryptWorker worker;
    worker.SetLibraryPath(kMissingLibrary);
    CBitlockerDecrypt d(&worker);
    QSignalSpy requests(&worker, &CDecryptWorker::SignalStartDecrypt);
    Fill(d, source, output, key);
    Click(d, "pushButton_Decrypt");

    if (refusal.isEmpty()) {
        QCOMPARE(requests.count(), 1);
        // The library gets the key in its usual form, however it was typed.
        QCOMPARE(requests.first().at(2).toString(), QString(kKey));
        QCOMPARE(m_prompts->Shown(), QStringList{QString::fromUtf8("错误|DLL载入失败")});
    } else {
        QCOMPARE(requests.count(), 0);
        QCOMPARE(m_prompts->Shown(), QStringList{refusal});
        QVERIFY(Key(d)->isEnabled());
        QCOMPARE(Key(d)->text(), key);
    }
}

// A key whose groups fail their check is no longer refused by the form: it goes out as typed, and
// the worker tries one typo per group against the volume (here a source it cannot read, so the
// key goes on to the library as typed).
void DecryptDialogTests::mistypedGroupsGoToTheRepair()
{
    // The second: 11 x 65536, a multiple of 11 that no single typo of a valid group gives.
    for (const char* typed : {"042647-302313-590459-071500-554323-116567-412181-516978",
                              "042647-302313-590458-071500-554323-116567-412181-720896"}) {
        m_prompts->messages.clear();
        CDecryptWorker worker;
        worker.SetLibraryPath(kMissingLibrary);
        CBitlockerDecrypt d(&worker);
        QSignalSpy requests(&worker, &CDecryptWorker::SignalStartDecrypt);
        Fill(d, "/images/volume.img", "/tmp/out.img", typed);
        Click(d, "pushButton_Decrypt");
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().at(2).toString(), QString(typed));
        QCOMPARE(m_prompts->Shown(), QStringList{kRequestSent});
    }
}

// A key file or folder chosen with its button is listed (file name, key ID) before anything
// starts, replaces the typed key, and reaches the worker instead of a password.
void DecryptDialogTests::keyFileAndFolderAreShownBeforeDecrypting()
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/BitLocker Recovery Key 64311DEA-4587-4029-924A-BA299647998E.TXT";
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::WriteOnly));
    saved.write("Identifier:\r\n\t64311DEA-4587-4029-924A-BA299647998E\r\nRecovery Key:\r\n\t");
    saved.write(kKey);
    saved.close();

    CDecryptWorker worker;
    worker.SetLibraryPath(kMissingLibrary);
    CBitlockerDecrypt d(&worker);
    d.ResetDialog(QString(), 0);
    Key(d)->setText("1-2");
    m_prompts->fileAnswers = {file};
    Click(d, "pushButton_KeyFile");
    QLabel* found = Child<QLabel>(d, "label_KeysFound");
    QVERIFY(!found->isHidden());
    QVERIFY2(found->text().contains(QString::fromUtf8("BitLocker Recovery Key 64311DEA-4587-4029-924A-BA299647998E.TXT:恢复密钥,标识符 "
                                                      "64311DEA-4587-4029-924A-BA299647998E")),
             qPrintable(found->text()));
    QVERIFY(Key(d)->text().isEmpty());

    // No source: the form asks for the settings, and the key file alone does not stand for a key check.
    Click(d, "pushButton_Decrypt");
    QCOMPARE(m_prompts->Shown(), QStringList{QString::fromUtf8("错误|请将设置填写完整")});

    m_prompts->messages.clear();
    m_prompts->fileAnswers = {dir.path()};
    Click(d, "pushButton_KeyFolder");
    QVERIFY2(found->text().contains(QString::fromUtf8("64311DEA-4587-4029-924A-BA299647998E")), qPrintable(found->text()));
    // Typing a key goes back to the typed key.
    QTest::keyClicks(Key(d), "1");
    QVERIFY(found->isHidden());
}

void DecryptDialogTests::requestCarriesSourceAndOffset_data()
{
    QTest::addColumn<QString>("resetPath");
    QTest::addColumn<DWORDLONG>("resetSector");
    QTest::addColumn<QString>("chosenImage");  // answered to "从镜像" when not empty
    QTest::addColumn<int>("chosenDisk");       // disk list item activated when not -1
    QTest::addColumn<QString>("inPath");
    QTest::addColumn<unsigned long long>("offset");

    const QString disk0 = "\\\\.\\PHYSICALDRIVE0";
    const QString disk1 = "\\\\.\\PHYSICALDRIVE1";
    QTest::newRow("first page, image") << "" << DWORDLONG(0) << "/images/v.img" << -1 << "/images/v.img" << 0ULL;
    QTest::newRow("first page, disk 2") << "" << DWORDLONG(0) << "" << 2 << "\\\\.\\PHYSICALDRIVE2" << 0ULL;
    QTest::newRow("found volume") << disk1 << DWORDLONG(2048) << "" << -1 << disk1 << 1048576ULL;
    QTest::newRow("found volume beyond sector 2^31-1")
        << disk1 << DWORDLONG(5000000000ULL) << "" << -1 << disk1 << 5000000000ULL * 512;
    QTest::newRow("other disk keeps the start sector") << disk1 << DWORDLONG(2048) << "" << 0 << disk0 << 1048576ULL;
}

void DecryptDialogTests::requestCarriesSourceAndOffset()
{
    QFETCH(QString, resetPath);
    QFETCH(DWORDLONG, resetSector);
    QFETCH(QString, chosenImage);
    QFETCH(int, chosenDisk);
    QFETCH(QString, inPath);
    QFETCH(unsigned long long, offset);

    for (unsigned n = 0; n < 3; ++n)
        m_disks->CreateDisk(n, 512 * 8);
    CDecryptWorker worker;
    worker.SetLibraryPath(kMissingLibrary);
    CBitlockerDecrypt d(&worker);
    d.ResetDialog(resetPath, resetSector);
    if (!chosenImage.isEmpty()) {
        m_prompts->fileAnswers.push_back(chosenImage);
        Click(d, "pushButton_FromImage");
    }
    if (chosenDisk >= 0)
        QVERIFY(QMetaObject::invokeMethod(DiskList(d), "activated", Q_ARG(int, chosenDisk)));
    m_prompts->fileAnswers.push_back("/tmp/out");
    Click(d, "pushButton_View");
    Key(d)->setText(kKey);

    QSignalSpy requests(&worker, &CDecryptWorker::SignalStartDecrypt);
    Click(d, "pushButton_Decrypt");
    QCOMPARE(requests.count(), 1);
    const QList<QVariant> args = requests.first();
    QCOMPARE(args.at(0).toString(), inPath);
    QCOMPARE(args.at(1).toString(), QString("/tmp/out.img"));
    QCOMPARE(args.at(2).toString(), QString(kKey));
    QCOMPARE(args.at(3).toULongLong(), offset);
}

// A volume found from its metadata: the library is told where that metadata is, but only for the
// disk the scan read; a source chosen since gets no position from another disk.
void DecryptDialogTests::metadataPositionFollowsTheScannedDisk_data()
{
    QTest::addColumn<DWORDLONG>("metadataPosition");
    QTest::addColumn<int>("chosenDisk");  // disk list item activated when not -1
    QTest::addColumn<QList<QByteArray>>("expected");

    const QByteArray disk1 = "\\\\.\\PHYSICALDRIVE1";
    const QByteArray disk0 = "\\\\.\\PHYSICALDRIVE0";
    QTest::newRow("found from metadata")
        << DWORDLONG(35651584) << -1
        << QList<QByteArray>{"disk", "-V", disk1, "-o", "1048576", "-m", "35651584", "-p" + QByteArray(kKey), "/tmp/out.img"};
    QTest::newRow("found by its header") << DWORDLONG(0) << -1
                                         << QList<QByteArray>{"disk", "-V", disk1, "-o", "1048576", "-p" + QByteArray(kKey),
                                                              "/tmp/out.img"};
    QTest::newRow("another disk chosen since")
        << DWORDLONG(35651584) << 0
        << QList<QByteArray>{"disk", "-V", disk0, "-o", "1048576", "-p" + QByteArray(kKey), "/tmp/out.img"};
}

void DecryptDialogTests::metadataPositionFollowsTheScannedDisk()
{
    QFETCH(DWORDLONG, metadataPosition);
    QFETCH(int, chosenDisk);
    QFETCH(QList<QByteArray>, expected);

    for (unsigned n = 0; n < 2; ++n)
        m_disks->CreateDisk(n, 512 * 8);
    WorkerOnThread w;
    CBitlockerDecrypt d(w.worker);
    d.ResetDialog("\\\\.\\PHYSICALDRIVE1", 2048, metadataPosition);
    if (chosenDisk >= 0)
        QVERIFY(QMetaObject::invokeMethod(DiskList(d), "activated", Q_ARG(int, chosenDisk)));
    Output(d)->setText("/tmp/out.img");
    Key(d)->setText(kKey);
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);

    const auto calls = Control().MainCalls();
    QCOMPARE(calls.size(), size_t(1));
    std::vector<std::string> wanted;
    for (const QByteArray& a : expected)
        wanted.push_back(a.toStdString());
    QVERIFY(calls[0].argv == wanted);
}

// The form names the volume it will decrypt, whichever way the source was chosen.
void DecryptDialogTests::volumeLine()
{
    m_disks->CreateDisk(0, 512 * 8);
    CDecryptWorker worker;
    CBitlockerDecrypt d(&worker);
    d.ResetDialog(QString(), 0);
    QCOMPARE(VolumeLine(d)->text(), QString::fromUtf8("解密对象:未选择"));
    d.ResetDialog("\\\\.\\PHYSICALDRIVE1", 5860533000ULL);
    QCOMPARE(VolumeLine(d)->text(), QString::fromUtf8("解密对象:\\\\.\\PHYSICALDRIVE1,起始扇区:5860533000"));
    QVERIFY(QMetaObject::invokeMethod(DiskList(d), "activated", Q_ARG(int, 0)));
    QCOMPARE(VolumeLine(d)->text(), QString::fromUtf8("解密对象:\\\\.\\PHYSICALDRIVE0,起始扇区:5860533000"));
    m_prompts->fileAnswers.push_back("/images/v.img");
    Click(d, "pushButton_FromImage");
    QCOMPARE(VolumeLine(d)->text(), QString::fromUtf8("解密对象:/images/v.img,起始扇区:5860533000"));
}

// A volume that a clear key opens says so and starts without a key; at another start sector, or
// in a file that holds no such volume, the key is needed as before. A key typed anyway is checked
// and sent.
void DecryptDialogTests::clearKeyHint_data()
{
    QTest::addColumn<DWORDLONG>("chosenSector");  // the volume sits at sector 2049 of the image
    QTest::addColumn<bool>("imageExists");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("hint");
    QTest::addColumn<QString>("message");  // the request went out when the library's is shown

    const QString sent = kRequestSent;
    const QString badKey = QString::fromUtf8("错误|密钥格式错误:未输入恢复密钥");
    QTest::newRow("its start sector, no key") << DWORDLONG(2049) << true << "" << true << sent;
    QTest::newRow("blanks count as no key") << DWORDLONG(2049) << true << "  " << true << sent;
    QTest::newRow("a key typed anyway is sent") << DWORDLONG(2049) << true << kKey << true << sent;
    QTest::newRow("a malformed key typed anyway") << DWORDLONG(2049) << true << "1-2-3" << true
                                                  << QString::fromUtf8("错误|密钥格式错误:有3组数字,恢复密钥应为8组,每组6位");
    QTest::newRow("one sector early") << DWORDLONG(2048) << true << "" << false << badKey;
    QTest::newRow("no such image") << DWORDLONG(2049) << false << "" << false << badKey;
}

void DecryptDialogTests::clearKeyHint()
{
    QFETCH(DWORDLONG, chosenSector);
    QFETCH(bool, imageExists);
    QFETCH(QString, key);
    QFETCH(bool, hint);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString image = dir.path() + "/volume.img";
    if (imageExists) {
        kb::synth::SyntheticVolumeSettings settings;
        settings.protectors = {kb::synth::Protector::Clear()};
        settings.imageOffset = 2049 * 512;
        kb::synth::WriteSyntheticVolume(settings, image.toStdString());
    }
    CDecryptWorker worker;
    worker.SetLibraryPath(kMissingLibrary);
    CBitlockerDecrypt d(&worker);
    QLabel* hintLine = Child<QLabel>(d, "label_KeyHint");
    QVERIFY(hintLine->isHidden());
    d.ResetDialog(image, chosenSector);
    QCOMPARE(!hintLine->isHidden(), hint);
    QCOMPARE(hintLine->text(), QString::fromUtf8("此卷可用明文密钥打开(BitLocker保护已暂停),无需恢复密钥,密钥可不填"));

    QSignalSpy requests(&worker, &CDecryptWorker::SignalStartDecrypt);
    Output(d)->setText(dir.path() + "/out.img");
    Key(d)->setText(key);
    Click(d, "pushButton_Decrypt");
    QCOMPARE(m_prompts->Shown(), QStringList{message});
    QCOMPARE(requests.count(), message == kRequestSent ? 1 : 0);
    if (!requests.isEmpty())
        QCOMPARE(requests.first().at(2).toString(), key.trimmed());

    // The hint follows the source.
    Source(d)->setText(dir.path() + "/elsewhere.img");
    QVERIFY(hintLine->isHidden());
}

// The key is masked until the user asks to see it; a new use of the form masks it again.
void DecryptDialogTests::keyShowHide()
{
    CDecryptWorker worker;
    CBitlockerDecrypt d(&worker);
    Click(d, "pushButton_ShowKey");
    QCOMPARE(Key(d)->echoMode(), QLineEdit::Normal);
    QCOMPARE(Child<QPushButton>(d, "pushButton_ShowKey")->text(), QString::fromUtf8("隐藏"));
    Click(d, "pushButton_ShowKey");
    QCOMPARE(Key(d)->echoMode(), QLineEdit::Password);
    QCOMPARE(Child<QPushButton>(d, "pushButton_ShowKey")->text(), QString::fromUtf8("显示"));
    Click(d, "pushButton_ShowKey");
    d.ResetDialog(QString(), 0);
    QCOMPARE(Key(d)->echoMode(), QLineEdit::Password);
}

void DecryptDialogTests::fileDialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("answer");  // empty: the user cancelled
    QTest::addColumn<QString>("after");

    QTest::newRow("output without extension") << "pushButton_View" << "lineEdit_ExportImagePath" << ""
                                              << "/tmp/out" << "/tmp/out.img";
    QTest::newRow("output with .img") << "pushButton_View" << "lineEdit_ExportImagePath" << "" << "/tmp/a.img"
                                      << "/tmp/a.img";
    QTest::newRow("output with .img inside the path") << "pushButton_View" << "lineEdit_ExportImagePath" << ""
                                                      << "/tmp/a.img.d/out" << "/tmp/a.img.d/out";
    QTest::newRow("output .IMG, search is case-sensitive") << "pushButton_View" << "lineEdit_ExportImagePath" << ""
                                                           << "/tmp/OUT.IMG" << "/tmp/OUT.IMG.img";
    QTest::newRow("output cancelled") << "pushButton_View" << "lineEdit_ExportImagePath" << "/keep.img" << ""
                                      << "/keep.img";
    QTest::newRow("image chosen") << "pushButton_FromImage" << "lineEdit_DecryptPath" << "\\\\.\\PHYSICALDRIVE0"
                                  << "/images/v.img" << "/images/v.img";
    // A cancel keeps the source: the user's earlier choice is not lost.
    QTest::newRow("image cancelled keeps the source") << "pushButton_FromImage" << "lineEdit_DecryptPath"
                                                      << "\\\\.\\PHYSICALDRIVE0" << "" << "\\\\.\\PHYSICALDRIVE0";
}

void DecryptDialogTests::fileDialogs()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, answer);
    QFETCH(QString, after);

    CDecryptWorker worker;
    CBitlockerDecrypt d(&worker);
    Child<QLineEdit>(d, field.toLatin1().constData())->setText(before);
    m_prompts->fileAnswers.push_back(answer);
    Click(d, button.toLatin1().constData());

    QCOMPARE(Child<QLineEdit>(d, field.toLatin1().constData())->text(), after);
    QCOMPARE(m_prompts->fileRequests.size(), 1);
    const auto& request = m_prompts->fileRequests.first();
    QCOMPARE(request.save, button == "pushButton_View");
    QCOMPARE(request.parent, static_cast<QWidget*>(&d));
    QCOMPARE(request.caption, QString());
    QCOMPARE(request.dir, QString());
    // An image to decrypt may carry any name imaging tools give it; the output is an .img.
    QCOMPARE(request.filter, button == "pushButton_View"
                                 ? QString("Image File(*.img)")
                                 : QString::fromUtf8("镜像文件 (*.img *.dd *.raw *.bin);;所有文件 (*)"));
}

void DecryptDialogTests::diskListStopsAtFirstGap()
{
    for (unsigned n : {0u, 1u, 3u})
        m_disks->CreateDisk(n, 512 * 8);
    CDecryptWorker worker;
    CBitlockerDecrypt d(&worker);
    Key(d)->setText(kKey);
    Output(d)->setText("/tmp/old.img");
    Progress(d)->setValue(1234);

    d.ResetDialog("\\\\.\\PHYSICALDRIVE3", 0);
    QCOMPARE(ItemTexts(DiskList(d)), QStringList({"磁盘0:PHYSICALDRIVE0 4KB", "磁盘1:PHYSICALDRIVE1 4KB"}));
    QCOMPARE(DiskList(d)->currentIndex(), -1);  // disk 3 is not in the list
    QCOMPARE(Source(d)->text(), QString("\\\\.\\PHYSICALDRIVE3"));
    QCOMPARE(Key(d)->text(), QString());
    QCOMPARE(Output(d)->text(), QString());
    QCOMPARE(Progress(d)->value(), 0);

    QVERIFY(QMetaObject::invokeMethod(DiskList(d), "activated", Q_ARG(int, 1)));
    QCOMPARE(Source(d)->text(), QString("\\\\.\\PHYSICALDRIVE1"));

    m_disks->CreateDisk(2, 512 * 8);
    Click(d, "pushButton_RefreshList");
    QCOMPARE(ItemTexts(DiskList(d)), QStringList({"磁盘0:PHYSICALDRIVE0 4KB", "磁盘1:PHYSICALDRIVE1 4KB",
                                                  "磁盘2:PHYSICALDRIVE2 4KB", "磁盘3:PHYSICALDRIVE3 4KB"}));
    // The list follows the source: its disk is the one shown, an image file shows none.
    QCOMPARE(DiskList(d)->currentIndex(), 1);
    Source(d)->setText("/images/v.img");
    QCOMPARE(DiskList(d)->currentIndex(), -1);
    Source(d)->setText("\\\\.\\physicaldrive3");
    QCOMPARE(DiskList(d)->currentIndex(), 3);
}

void DecryptDialogTests::outcome_data()
{
    QTest::addColumn<bool>("libraryMissing");
    QTest::addColumn<int>("returnValue");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("-1 library missing") << true << 0 << QStringList{QString::fromUtf8("错误|DLL载入失败")};
    QTest::newRow("-2 stopped") << false << -2 << QStringList{QString::fromUtf8("警告|解密被中止")};
    QTest::newRow("0 done") << false << 0 << QStringList{QString::fromUtf8("完成|解密完毕:/tmp/out.img")};
    // Every failure code of the library gets its own reason after the general text.
    using namespace kb::bitlocker;
    const int failures[] = {kResultBadArguments,     kResultSourceUnreadable,  kResultNotBitLocker,
                            kResultMalformedPassword, kResultWrongPassword,     kResultUnsupported,
                            kResultOutputNotWritable, kResultOutputIsSource,    kResultReadError,
                            kResultWriteError,        kResultNoProtector,       kResultSourceTruncated,
                            kResultVolumeSizeMismatch, kResultNoOutcomeYet,     kResultBusy,
                            kResultOutOfResources,    kResultVolumeSizeUnknown, kResultSourceNotFileOrDevice,
                            kResultOutputInUse,       kResultOutputNameTooLong, kResultFirstSectorUnconfirmed,
                            kResultOutputNoSpace};
    QSet<QString> reasons;
    for (const int code : failures) {
        const char* reason = kb::recovery::DecryptOutcomeFor(code).reason;
        QVERIFY2(reason != nullptr && *reason != '\0', qPrintable(QString("no reason for %1").arg(code)));
        reasons.insert(QString::fromUtf8(reason));
        // Where room lacks, the text gives the free space of the moment (outputSafety tests it).
        if (code == kResultOutputNoSpace)
            continue;
        // A failure of the output names it.
        const QString output = IsOutputFailure(code) ? QStringLiteral(":/tmp/out.img") : QString();
        QTest::newRow(qPrintable(QString("%1 failed").arg(code)))
            << false << code << QStringList{QString::fromUtf8("错误|解密失败:") + QString::fromUtf8(reason) + output};
    }
    QCOMPARE(reasons.size(), int(std::size(failures)));  // one reason is never given for two codes
    // An output failure that the system reported names the system's error too.
    for (const auto& [code, error] : {std::pair{kResultWriteError, ENOSPC}, std::pair{kResultOutputNotWritable, EROFS}})
        QTest::newRow(qPrintable(QString("%1 failed with errno %2").arg(code).arg(error)))
            << false << WithSystemError(code, error)
            << QStringList{QString::fromUtf8("错误|解密失败:") + QString::fromUtf8(kb::recovery::DecryptOutcomeFor(code).reason) +
                           ":/tmp/out.img:" + QString::fromLocal8Bit(std::strerror(error))};
    QTest::newRow("unknown code: no reason") << false << 42 << QStringList{QString::fromUtf8("错误|解密失败")};
    QTest::newRow("-3 not reported") << false << -3 << QStringList{};
    QTest::newRow("-100 not reported") << false << -100 << QStringList{};
}

void DecryptDialogTests::outcome()
{
    QFETCH(bool, libraryMissing);
    QFETCH(int, returnValue);
    QFETCH(QStringList, shown);

    WorkerOnThread w;
    if (libraryMissing)
        w.worker->SetLibraryPath(kMissingLibrary);
    Control().returnValue = returnValue;
    Control().volumeBytes = 1000;
    Control().doneBytes = 1000;
    CBitlockerDecrypt d(w.worker);
    Fill(d, "/images/volume.img", "/tmp/out.img", kKey);
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);

    QCOMPARE(m_prompts->Shown(), shown);
    QCOMPARE(DecryptButton(d)->text(), QString::fromUtf8("开始解密"));
    // A finished image keeps its full bar; anything else goes back to 0.
    QCOMPARE(Progress(d)->value(), !libraryMissing && returnValue == 0 ? 10000 : 0);
    QVERIFY(ProgressLine(d)->text().isEmpty());
    for (const char* name : kInputControls)
        QVERIFY2(Child<QWidget>(d, name)->isEnabled(), name);
}

// An image with unreadable sectors is finished but not clean: the form says how many sectors are
// zeros and names the list of their places, and keeps its full bar.
void DecryptDialogTests::unreadableSectorsAreReported_data()
{
    QTest::addColumn<QByteArray>("list");  // empty: no list was left
    QTest::addColumn<QString>("count");
    QTest::newRow("two ranges") << QByteArray("1024 512\n1048576 4096\n") << "9";
    QTest::newRow("part of a sector counts as one") << QByteArray("0 100\n") << "1";
    QTest::newRow("list missing") << QByteArray() << "若干";
    QTest::newRow("list unreadable") << QByteArray("garbage\n") << "若干";
}

void DecryptDialogTests::unreadableSectorsAreReported()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, count);
    QTemporaryDir dir;
    const QString output = dir.path() + "/out.img";
    if (!list.isEmpty()) {
        QFile file(output + ".unreadable.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(list);
    }
    WorkerOnThread w;
    Control().returnValue = kb::bitlocker::kResultDoneWithUnreadable;
    CBitlockerDecrypt d(w.worker);
    Fill(d, "/images/volume.img", output, kKey);
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);
    QCOMPARE(m_prompts->Shown(), QStringList{QString::fromUtf8("完成|解密完毕,但不完整:%1个扇区无法读取,在镜像中为零,位置见文件%2")
                                                 .arg(count, output + ".unreadable.txt")});
    QCOMPARE(Progress(d)->value(), 10000);
}

void DecryptDialogTests::runShowsProgressAndStops()
{
    WorkerOnThread w;
    Control().holdInMain = true;
    Control().volumeBytes = 1000;
    Control().doneBytes = 250;
    CBitlockerDecrypt d(w.worker);
    Fill(d, "/images/volume.img", "/tmp/out.img", kKey);
    Click(d, "pushButton_Decrypt");

    for (const char* name : kInputControls)
        QVERIFY2(!Child<QWidget>(d, name)->isEnabled(), name);
    QVERIFY(DecryptButton(d)->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(DecryptButton(d)->text(), QString::fromUtf8("停止解密"), kGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(Progress(d)->value(), 2500, kGuardMs);  // polled by the form's timer
    // Sizes, then the speed and the time left as the scan shows them: once a second of a run that
    // does not move has been seen, no speed and no time left.
    QTRY_COMPARE_WITH_TIMEOUT(ProgressLine(d)->text(), QString::fromUtf8("0.0MB/0.0MB  0MB/S  还剩—"), kGuardMs);

    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);
    QCOMPARE(m_prompts->Shown(), QStringList{QString::fromUtf8("警告|解密被中止")});
    QCOMPARE(DecryptButton(d)->text(), QString::fromUtf8("开始解密"));
    QCOMPARE(Progress(d)->value(), 0);
    QCOMPARE(Key(d)->text(), QString(kKey));
    QCOMPARE(Control().stopCalls.load(), 1);
}

// The bar shows done * 10000 / total, rounded down, and keeps its value when the total is not
// known yet or the result is beyond the bar's range.
void DecryptDialogTests::progressFormula()
{
    WorkerOnThread w;
    Control().holdInMain = true;
    CBitlockerDecrypt d(w.worker);
    Fill(d, "/images/volume.img", "/tmp/out.img", kKey);
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(Control().inMain, kGuardMs);

    // 12.5 MiB of a 2 GiB volume; the speed is measured over seconds, not from this tick.
    Control().volumeBytes = 2ULL << 30;
    Control().doneBytes = 13107200;
    d.SlotOnTime();
    QVERIFY(ProgressLine(d)->text().startsWith(QString::fromUtf8("12.5MB/2.0GB  ")));

    constexpr unsigned long long kMax = ~0ULL;
    const struct {
        unsigned long long total, done;
        int before, after;
    } cases[] = {
        {1000, 250, 0, 2500},
        {3, 1, 0, 3333},
        {1000, 1000, 0, 10000},
        {0, 500, 1234, 1234},                        // total not known yet
        {1000, 1001, 77, 77},                        // 10010 is beyond the range
        {1ULL << 63, 1ULL << 62, 0, 5000},           // a 64-bit product would wrap
        {kMax, kMax - 1, 0, 9999},
    };
    for (const auto& c : cases) {
        Control().volumeBytes = c.total;
        Control().doneBytes = c.done;
        Progress(d)->setValue(c.before);
        d.SlotOnTime();
        QVERIFY2(Progress(d)->value() == c.after,
                 qPrintable(QString("%1 of %2 showed %3").arg(c.done).arg(c.total).arg(Progress(d)->value())));
    }
    Control().release = true;
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);
}

// Until the worker takes the request up, the button still reads "开始解密"; a second click then
// must not send a second request (it would run the decryption twice and connect the form twice).
void DecryptDialogTests::secondClickBeforeStartIsIgnored()
{
    WorkerOnThread w;
    CBitlockerDecrypt d(w.worker);
    QSignalSpy requests(w.worker, &CDecryptWorker::SignalStartDecrypt);
    Fill(d, "/images/volume.img", "/tmp/out.img", kKey);
    Click(d, "pushButton_Decrypt");
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);

    QCOMPARE(requests.count(), 1);
    QCOMPARE(Control().MainCalls().size(), size_t(1));
    QCOMPARE(m_prompts->Shown(), QStringList{QString::fromUtf8("完成|解密完毕:/tmp/out.img")});
}

// The button reads "停止解密" from SignalOnStart on, also while the worker is still loading the
// library and IsRunning is false: a click there stops the run instead of starting another.
void DecryptDialogTests::stopWhileLibraryLoadsIsKept()
{
    WorkerOnThread w;
    Control().holdInSetVolumeSize = true;
    CBitlockerDecrypt d(w.worker);
    QSignalSpy requests(w.worker, &CDecryptWorker::SignalStartDecrypt);
    Fill(d, "/images/volume.img", "/tmp/out.img", kKey);
    Click(d, "pushButton_Decrypt");
    QTRY_COMPARE_WITH_TIMEOUT(DecryptButton(d)->text(), QString::fromUtf8("停止解密"), kGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(Control().inSetVolumeSize, kGuardMs);
    QVERIFY(!w.worker->IsRunning());

    Click(d, "pushButton_Decrypt");
    Control().release = true;
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);

    QCOMPARE(requests.count(), 1);
    QVERIFY(Control().MainCalls().empty());
    QCOMPARE(m_prompts->Shown(), QStringList{QString::fromUtf8("警告|解密被中止")});
}

void DecryptDialogTests::otherFormStopsTheRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("destruction") << "delete";
    QTest::newRow("its start button") << "button";
}

// The page's run is stopped from the other form; only the page, which started it, reports it.
void DecryptDialogTests::otherFormStopsTheRun()
{
    QFETCH(QString, how);
    WorkerOnThread w;
    Control().holdInMain = true;
    CBitlockerDecrypt page(w.worker);
    auto other = std::make_unique<CBitlockerDecrypt>(w.worker);
    other->show();
    Fill(page, "/images/volume.img", "/tmp/out.img", kKey);
    Click(page, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(Control().inMain, kGuardMs);

    if (how == "close")
        other->close();
    else if (how == "escape")
        QTest::keyClick(other.get(), Qt::Key_Escape);
    else if (how == "delete")
        other.reset();
    else
        Click(*other, "pushButton_Decrypt");
    if (other)
        QVERIFY(how == "button" || !other->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(page), kGuardMs);
    QCOMPARE(m_prompts->Shown(), QStringList{QString::fromUtf8("警告|解密被中止")});
    QCOMPARE(Control().MainCalls().size(), size_t(1));
}

// A QDialog closes on Escape even when it is embedded in another window; the decryption page
// would then be left empty.
void DecryptDialogTests::escapeLeavesEmbeddedFormInPlace()
{
    CDecryptWorker worker;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* page = new CBitlockerDecrypt(&worker);
    layout->addWidget(page);
    host.show();
    QVERIFY(!page->isWindow());
    QVERIFY(page->isVisible());

    QTest::keyClick(Key(*page), Qt::Key_Escape);
    QVERIFY(page->isVisible());
}


// Enter in the key field starts the decryption, as a user who has just typed the key expects; it
// never presses a chooser (the first button of the form would be pressed by default) and never
// stops a run in flight.
void DecryptDialogTests::enterInTheKeyFieldStartsNeverAChooser()
{
    WorkerOnThread w;
    Control().holdInMain = true;
    CBitlockerDecrypt d(w.worker);
    d.show();
    QSignalSpy requests(w.worker, &CDecryptWorker::SignalStartDecrypt);
    Fill(d, "/images/volume.img", "/tmp/out.img", kKey);
    for (QLineEdit* field : {Source(d), Output(d)}) {
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(m_prompts->fileRequests.isEmpty());
        QCOMPARE(requests.count(), 0);
    }
    QTest::keyClick(Key(d), Qt::Key_Return);
    QCOMPARE(requests.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(Control().inMain, kGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(DecryptButton(d)->text(), QString::fromUtf8("停止解密"), kGuardMs);
    QTest::keyClick(Key(d), Qt::Key_Return);  // disabled while running: nothing happens
    QTest::keyClick(&d, Qt::Key_Return);
    QCOMPARE(Control().stopCalls.load(), 0);
    QVERIFY(m_prompts->fileRequests.isEmpty());
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);
    QCOMPARE(requests.count(), 1);
}

// Opened for a found volume, the key is what is left to type: typing straight away must not
// overwrite the source. Opened empty, the source comes first.
void DecryptDialogTests::focusGoesToWhatIsLeftToType()
{
    CDecryptWorker worker;
    CBitlockerDecrypt d(&worker);
    d.ResetDialog("\\\\.\\PHYSICALDRIVE0", 2048);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.focusWidget(), static_cast<QWidget*>(Key(d)));
    d.ResetDialog(QString(), 0);
    QCOMPARE(d.focusWidget(), static_cast<QWidget*>(Source(d)));
}

// A finished image is not lost to a typed name: the form asks first. A name the save dialog
// returned was asked about by the dialog itself.
void DecryptDialogTests::typedExistingOutputIsReplacedOnlyAfterAQuestion()
{
    QTemporaryDir folder;
    const QString existing = folder.path() + "/finished.img";
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("image");
    file.close();

    WorkerOnThread w;
    CBitlockerDecrypt d(w.worker);
    QSignalSpy requests(w.worker, &CDecryptWorker::SignalStartDecrypt);
    Fill(d, "/images/volume.img", existing, kKey);
    m_prompts->buttonAnswers = {QMessageBox::No};
    Click(d, "pushButton_Decrypt");
    QCOMPARE(m_prompts->Shown(), QStringList{QString::fromUtf8("警告|文件已存在,是否替换?") + existing});
    QCOMPARE(requests.count(), 0);

    m_prompts->messages.clear();
    m_prompts->buttonAnswers = {QMessageBox::Yes};
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d) && requests.count() == 1, kGuardMs);

    m_prompts->messages.clear();
    m_prompts->fileAnswers.push_back(existing);
    Click(d, "pushButton_View");
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d) && requests.count() == 2, kGuardMs);
    QVERIFY(!m_prompts->Shown().join('\n').contains(QString::fromUtf8("文件已存在")));
}

void DecryptDialogTests::LeaveLeftover(const QString& folder)
{
    kb::records::JobRecord record;
    record.identity.sourcePath = "/images/volume.img";
    record.identity.sourceSize = 1u << 20;
    record.identity.volumeSize = 1000 * 512;
    record.identity.keyCheck = std::string(64, 'e');
    record.done = {{0, 610 * 512}};
    const std::string partial = folder.toStdString() + "/.out.img.partial-Ab12Cd";
    QFile image(QString::fromStdString(partial));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.resize(record.identity.volumeSize);
    image.close();
    QVERIFY(kb::records::SaveJobRecord(kb::records::RecordPathOf(partial), record));
}

QStringList DecryptDialogTests::ModeFlags()
{
    QStringList flags;
    for (const FakeMainCall& call : Control().MainCalls()) {
        const std::string& beforeOutput = call.argv.at(call.argv.size() - 2);
        flags << (beforeOutput == "-c" || beforeOutput == "-R" ? QString::fromStdString(beforeOutput) : QString());
    }
    return flags;
}

void DecryptDialogTests::interruptedRunIsOfferedToContinue_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("flags");  // of the runs made
    QTest::newRow("continue") << 0 << QStringList{"-c"};
    QTest::newRow("start again") << 1 << QStringList{""};
    QTest::newRow("cancel") << 2 << QStringList{};
}

void DecryptDialogTests::interruptedRunIsOfferedToContinue()
{
    QFETCH(int, choice);
    QFETCH(QStringList, flags);
    QTemporaryDir folder;
    LeaveLeftover(folder.path());
    WorkerOnThread w;
    CBitlockerDecrypt d(w.worker);
    Fill(d, "/images/volume.img", folder.path() + "/out.img", kKey);
    m_prompts->choiceAnswers = {choice};
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(ModeFlags(), flags, kGuardMs);
    QVERIFY(!m_prompts->messages.isEmpty());
    QCOMPARE(m_prompts->Shown().first(), QString::fromUtf8("警告|继续上次中断的解密(已完成 61%)?"));
    QCOMPARE(m_prompts->messages.first().choices,
             (QStringList{QString::fromUtf8("继续"), QString::fromUtf8("重新开始"), QString::fromUtf8("取消")}));

    // A leftover of another volume of the source is not offered, and the form says why.
    m_prompts->messages.clear();
    d.ResetDialog("/images/volume.img", 2048);
    Fill(d, "/images/volume.img", folder.path() + "/out.img", kKey);
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d) && ModeFlags().size() == flags.size() + 1, kGuardMs);
    QVERIFY(!m_prompts->Shown().join('\n').contains(QString::fromUtf8("继续上次")));
    QCOMPARE(m_prompts->Shown().value(0), QString::fromUtf8("警告|上次中断的解密解的是另一个分区,重新开始解密"));
}

void DecryptDialogTests::leftoverTheLibraryRefusesGivesAWholeRun()
{
    QTemporaryDir folder;
    LeaveLeftover(folder.path());
    WorkerOnThread w;
    Control().mainResult = kb::bitlocker::kResultLeftoverDamaged;
    Control().returnValue = kb::bitlocker::kResultLeftoverDamaged;
    CBitlockerDecrypt d(w.worker);
    Fill(d, "/images/volume.img", folder.path() + "/out.img", kKey);
    m_prompts->choiceAnswers = {0};
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d) && ModeFlags().size() == 2, kGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->messages.size(), 3, kGuardMs);
    QCOMPARE(ModeFlags(), (QStringList{"-c", ""}));
    QCOMPARE(m_prompts->Shown().at(1),
             QString::fromUtf8("警告|上次中断的解密留下的镜像未通过检查(比记录短,或抽查的扇区不符),重新开始解密"));
}

void DecryptDialogTests::finishedImageWithAListOffersARetry_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("flags");
    QTest::newRow("retry") << 0 << QStringList{"-R"};
    QTest::newRow("replace") << 1 << QStringList{""};
    QTest::newRow("cancel") << 2 << QStringList{};
}

void DecryptDialogTests::finishedImageWithAListOffersARetry()
{
    QFETCH(int, choice);
    QFETCH(QStringList, flags);
    QTemporaryDir folder;
    const QString output = folder.path() + "/out.img";
    for (const auto& [name, bytes] : {std::pair{output, QByteArray("image")},
                                      std::pair{output + ".unreadable.txt", QByteArray("1024 512\n1048576 4096\n")}}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    WorkerOnThread w;
    CBitlockerDecrypt d(w.worker);
    Fill(d, "/images/volume.img", output, kKey);
    m_prompts->choiceAnswers = {choice};
    Click(d, "pushButton_Decrypt");
    QTRY_VERIFY_WITH_TIMEOUT(BackToIdle(d), kGuardMs);
    QTRY_COMPARE_WITH_TIMEOUT(ModeFlags(), flags, kGuardMs);
    QCOMPARE(m_prompts->Shown().first(),
             QString::fromUtf8("警告|镜像%1中有9个扇区未能读取。只重试这些扇区,还是重新解密整个镜像?").arg(output));
    QCOMPARE(m_prompts->messages.first().choices,
             (QStringList{QString::fromUtf8("重试未读取的扇区"), QString::fromUtf8("替换整个镜像"), QString::fromUtf8("取消")}));
    // The answer is the question about replacing the image: it is not asked again.
    QVERIFY(!m_prompts->Shown().join('\n').contains(QString::fromUtf8("文件已存在")));
}

// A typed device (here a character device every machine has) is all of it replaced: the question
// says so, and No starts nothing.
void DecryptDialogTests::typedExistingDeviceIsWrittenOnlyAfterAQuestion()
{
    WorkerOnThread w;
    CBitlockerDecrypt d(w.worker);
    QSignalSpy requests(w.worker, &CDecryptWorker::SignalStartDecrypt);
    Fill(d, "/images/volume.img", "/dev/null", kKey);
    m_prompts->buttonAnswers = {QMessageBox::No};
    Click(d, "pushButton_Decrypt");
    QCOMPARE(m_prompts->Shown(),
             QStringList{QString::fromUtf8("警告|将用解密后的分区覆盖设备/dev/null上的全部数据,是否继续?")});
    QCOMPARE(requests.count(), 0);
}

QTEST_MAIN(DecryptDialogTests)
#include "decrypt_dialog_tests.moc"
