// The main window: its form, start-up state, navigation, help command, control enabling and disk list.
#include "disk_folder.h"
#include "faulty_fuse_file.h"
#include "app/qt_translation.h"
#include "build_info.h"
#include "mainwindow_access.h"
#include "scripted_prompts.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {

// Receives the URLs the help command opens instead of the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // The URLs handed to open, in order; the help test expects at most one.
    QList<QUrl> urls;
public slots:
    // This must be a slot, because QDesktopServices::setUrlHandler calls the handler's method by
    // name ("open") with the URL.
    void open(const QUrl& url) { urls << url; }
};

}  // namespace

// Disks are image files in a DiskFolder. A window built afterwards lists them at construction;
// disks added later appear only after a refresh (see refreshResetsSelectionAndRange).
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A new folder for each test, so images from one test never appear in the next.
        m_folder = std::make_unique<DiskFolder>();  // no machine disk is ever listed by a test
    }
    void cleanup() { m_folder.reset(); }

    void titleAndStartPage()
    {
        MainWindow w;
        // The title ends with the build's KB_VERSION, joined by string-literal concatenation.
        QCOMPARE(w.windowTitle(), QString("KestrinBitLocker分区恢复软件 " KB_VERSION));
        QCOMPARE(MainWindowAccess::Form(w).stackedWidget->currentIndex(), 0);
        // The same 540 by 469 is checked as the minimum size in resizingGivesTheTableTheRoom.
        QCOMPARE(w.size(), QSize(540, 469));
        // ~qulonglong{0} is 2^64 - 1, so any 64-bit sector number fits in both fields.
        QCOMPARE(MainWindowAccess::Form(w).spinBox_SectorStart->maximum(), ~qulonglong{0});
        QCOMPARE(MainWindowAccess::Form(w).spinBox_SectorEnd->maximum(), ~qulonglong{0});
        QCOMPARE(MainWindowAccess::Form(w).progressBar->maximum(), 10000);
    }

    void widgetTree_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        const struct {
            const char *name, *parent;
            QRect g;
            const char* text;
        } rows[] = {
            {"stackedWidget", "centralWidget", {9, 9, 522, 428}, nullptr},
            {"pushButton_PartitionRecovery", "page0", {110, 100, 141, 101}, "Bitlocker分区恢复"},
            {"pushButton_PartitionDecrypt", "page0", {270, 100, 141, 101}, "Bitlocker分区解密"},
            {"companyInfo", "page0", {60, 240, 401, 161}, nullptr},
            {"pushButton_Return", "page1", {0, 390, 75, 23}, "返回"},
            {"tableWidget", "page1", {0, 80, 521, 251}, nullptr},
            {"pushButton_BitlockerDecrypt", "page1", {266, 390, 121, 23}, "Bitlocker分区解密"},
            {"pushButton_RestoreBitlockerPartition", "page1", {400, 390, 121, 23}, "恢复Bitlocker分区"},
            {"frame_HardDiskList", "page1", {0, 0, 521, 71}, nullptr},
            {"pushButton_BackupMbr", "frame_HardDiskList", {176, 40, 75, 23}, "备份分区表"},
            {"pushButton_RestoreMbr", "frame_HardDiskList", {96, 40, 75, 23}, "还原分区表"},
            {"pushButton_RefreshDiskList", "frame_HardDiskList", {10, 40, 81, 23}, "刷新磁盘列表"},
            {"comboBox_HardDiskList", "frame_HardDiskList", {10, 10, 241, 22}, nullptr},
            {"label_2", "frame_HardDiskList", {253, 41, 52, 20}, "扇区结束"},
            {"pushButton_Scan", "frame_HardDiskList", {442, 9, 70, 51}, "开始扫描"},
            {"label", "frame_HardDiskList", {253, 11, 52, 20}, "扇区开始"},
            {"spinBox_SectorStart", "frame_HardDiskList", {306, 10, 130, 22}, nullptr},
            {"spinBox_SectorEnd", "frame_HardDiskList", {306, 40, 130, 22}, nullptr},
            {"frame_ScanProgressBar", "page1", {0, 340, 521, 41}, nullptr},
            {"label_4", "frame_ScanProgressBar", {4, 10, 62, 21}, "扫描进度:"},
            {"label_Show", "frame_ScanProgressBar", {68, 10, 152, 21}, ""},
            {"progressBar", "frame_ScanProgressBar", {426, 10, 89, 23}, nullptr},
            {"label_ScanSpeed", "frame_ScanProgressBar", {222, 10, 200, 21}, ""},
            {"pushButton_Return_2", "page2", {0, 390, 75, 23}, "返回"},
            {"gridLayoutWidget", "page2", {0, 0, 521, 381}, nullptr},
            {"menuBar", "MainWindow", {0, 0, 540, 23}, nullptr},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << r.name << r.parent << r.g << (r.text ? QString(r.text) : QString("<none>"));
    }

    void widgetTree()
    {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        MainWindow w;
        // The embedded decryption form has widgets of the same names; take the window's own.
        QWidget* widget = nullptr;
        // A candidate counts only if its parent's name matches, it belongs to this window and it
        // lies outside the decryption page. If several pass, the last one found is kept.
        for (QWidget* candidate : w.findChildren<QWidget*>(name))
            if (candidate->parentWidget()->objectName() == parentName && candidate->window() == &w &&
                !MainWindowAccess::DecryptPage(w)->isAncestorOf(candidate))
                widget = candidate;
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->geometry(), geometry);
        // Text is read through the "text" property so buttons and labels are checked the same way.
        if (text != "<none>")
            QCOMPARE(widget->property("text").toString(), text);
    }

    void pagesMenuAndLayout()
    {
        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        // Page 0 is the start page, page 1 the recovery page and page 2 the decryption page, as
        // navigation below shows.
        QCOMPARE(f.stackedWidget->count(), 3);
        QCOMPARE(f.stackedWidget->widget(0)->objectName(), QString("page0"));
        QCOMPARE(f.stackedWidget->widget(1)->objectName(), QString("page1"));
        QCOMPARE(f.stackedWidget->widget(2)->objectName(), QString("page2"));
        QCOMPARE(f.menu->title(), QString("帮助"));
        // The menu bar holds a single menu, whose first action is the help document.
        QCOMPARE(f.menuBar->actions().size(), 1);
        QCOMPARE(f.menu->actions().value(0), f.action_HelpDocument);
        QCOMPARE(f.action_HelpDocument->text(), QString("帮助文档"));
        QCOMPARE(f.gridLayout->spacing(), 6);
        QCOMPARE(f.gridLayout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(f.frame_HardDiskList->frameShape(), QFrame::Box);
        QCOMPARE(f.frame_ScanProgressBar->frameShadow(), QFrame::Raised);
        QCOMPARE(f.label_4->alignment(), Qt::AlignCenter);
        QCOMPARE(f.companyInfo->textFormat(), Qt::RichText);
    }

    void navigation()
    {
        // A 100-sector disk 0 gives the combo box an item at index 1.
        m_folder->CreateDisk(0, 512 * 100);
        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        // Index 0 is the "请选择一个磁盘" prompt, so index 1 is disk 0.
        f.comboBox_HardDiskList->setCurrentIndex(1);
        QTest::mouseClick(f.pushButton_PartitionRecovery, Qt::LeftButton);
        QCOMPARE(f.stackedWidget->currentIndex(), 1);
        // The page, its combo box and the window agree on the disk.
        QCOMPARE(MainWindowAccess::CurrentDisk(w), 0);
        // The window names the disk by its Windows device path even though the disk is an image
        // file.
        QCOMPARE(MainWindowAccess::DiskPath(w), QString("\\\\.\\PHYSICALDRIVE0"));
        QCOMPARE(f.comboBox_HardDiskList->currentIndex(), 1);
        QTest::mouseClick(f.pushButton_Return, Qt::LeftButton);
        QCOMPARE(f.stackedWidget->currentIndex(), 0);
        QTest::mouseClick(f.pushButton_PartitionDecrypt, Qt::LeftButton);
        QCOMPARE(f.stackedWidget->currentIndex(), 2);
        QTest::mouseClick(f.pushButton_Return_2, Qt::LeftButton);
        QCOMPARE(f.stackedWidget->currentIndex(), 0);
    }

    // Leaving the recovery page and coming back keeps the disk and its rows usable; a fresh disk
    // list selects no disk and leaves no rows of the one chosen before.
    void recoveryPageKeepsItsDiskAcrossPages()
    {
        m_folder->CreateDisk(0, 512 * 100);
        ScriptedPrompts prompts;
        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        QTest::mouseClick(f.pushButton_PartitionRecovery, Qt::LeftButton);
        // Item 1 is activated, which is disk 0.
        MainWindowAccess::ActivateDiskItem(w, 1);
        // A row at sector 50 with size 0 is added and then selected.
        MainWindowAccess::AddRow(w, 50, 0xF7, 0);
        MainWindowAccess::ClickRow(w, 0);
        QTest::mouseClick(f.pushButton_Return, Qt::LeftButton);
        QTest::mouseClick(f.pushButton_PartitionRecovery, Qt::LeftButton);
        QCOMPARE(MainWindowAccess::CurrentDisk(w), 0);
        QCOMPARE(MainWindowAccess::CurrentRow(w), 0);
        QCOMPARE(f.tableWidget->rowCount(), 1);
        // No declines whatever the restore asks, so nothing is written. The check is only that the
        // first message does not ask for a choice, meaning the disk and row were kept.
        prompts.buttonAnswers = {QMessageBox::No};
        QTest::mouseClick(f.pushButton_RestoreBitlockerPartition, Qt::LeftButton);
        QVERIFY2(!prompts.Shown().value(0).contains(QString::fromUtf8("请选择")), qPrintable(prompts.Shown().join('\n')));

        // A refresh clears the chosen disk, the rows and the selected row.
        QTest::mouseClick(f.pushButton_RefreshDiskList, Qt::LeftButton);
        QCOMPARE(f.comboBox_HardDiskList->currentIndex(), 0);
        QCOMPARE(f.tableWidget->rowCount(), 0);
        QCOMPARE(MainWindowAccess::CurrentRow(w), -1);
        QVERIFY(MainWindowAccess::DiskPath(w).isEmpty());
        // The messages are cleared, so Shown holds only the scan's reply.
        prompts.messages.clear();
        QTest::mouseClick(f.pushButton_Scan, Qt::LeftButton);
        QCOMPARE(prompts.Shown(), QStringList{QString::fromUtf8("警告|请选择一个磁盘")});
    }

    // Numbers beyond 2^31 (disks over 1 TiB) are taken exactly as typed; what is not a sector
    // number is refused by the field instead of being changed into another number.
    void sectorFieldsTakeAny64BitNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qulonglong>("value");
        // 3099999999 exceeds 2^31 - 1 = 2147483647.
        QTest::newRow("beyond 2^31") << "3099999999" << "3099999999" << qulonglong(3099999999ULL);
        // 5860533167 exceeds 2^32 = 4294967296.
        QTest::newRow("beyond 2^32") << "5860533167" << "5860533167" << qulonglong(5860533167ULL);
        QTest::newRow("twelve digits") << "999999999999" << "999999999999" << qulonglong(999999999999ULL);
        QTest::newRow("2^64 - 1") << "18446744073709551615" << "18446744073709551615" << ~qulonglong{0};
        // 18446744073709551616 is 2^64, one past the maximum, so the last keystroke is rejected
        // and the first 19 digits remain.
        QTest::newRow("2^64 refused at the last digit") << "18446744073709551616" << "1844674407370955161"
                                                        << qulonglong(1844674407370955161ULL);
        // Characters that cannot be part of a sector number are dropped one by one, and the digits
        // typed around them stay.
        QTest::newRow("letters refused") << "12a3" << "123" << qulonglong(123);
        QTest::newRow("minus refused") << "-5" << "5" << qulonglong(5);
    }

    void sectorFieldsTakeAny64BitNumber()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(qulonglong, value);
        MainWindow w;
        w.show();
        auto& f = MainWindowAccess::Form(w);
        QTest::mouseClick(f.pushButton_PartitionRecovery, Qt::LeftButton);
        // Both fields get the same keystrokes and must react the same way.
        for (SectorSpinBox* field : {f.spinBox_SectorStart, f.spinBox_SectorEnd}) {
            auto* edit = field->findChild<QLineEdit*>();
            // Selecting everything first makes the typed text replace the field's value instead of
            // adding to it.
            edit->selectAll();
            QTest::keyClicks(edit, typed);
            // Both the text shown and the numeric value are compared, so a wrapped or truncated
            // number would fail either check.
            QCOMPARE(field->text(), shown);
            QCOMPARE(field->value(), value);
        }
    }

    // Nothing the window shows in its fixed-size fields is cut off: twelve-digit sector numbers,
    // and the progress line of a 20 TB scan at top speed with days left.
    void fieldsAreWideEnough()
    {
        // The form's geometry is in pixels: measure in the desktop's usual font (9 points, as under
        // X), not in the offscreen platform's own 12-point default.
        const QFont previous = QApplication::font();
        QApplication::setFont(QFont("Sans Serif", 9));
        // The guard restores the font even when a QVERIFY2 fails and returns early, so later tests
        // keep the default font.
        auto restoreFont = qScopeGuard([&] { QApplication::setFont(previous); });
        MainWindow w;
        w.show();
        auto& f = MainWindowAccess::Form(w);
        for (SectorSpinBox* field : {f.spinBox_SectorStart, f.spinBox_SectorEnd}) {
            // Twelve digits is the widest value required to fit.
            field->setValue(999999999999ULL);
            QVERIFY2(field->sizeHint().width() <= field->width(), qPrintable(field->objectName()));
        }
        const struct {
            QLabel* label;
            QString text;
        } lines[] = {
            {f.label_Show, "18626.4GB/18626.4GB"},
            {f.label_ScanSpeed, "2047MB/S  还剩999时59分59秒"},
            {f.label_4, f.label_4->text()},
            {f.label, f.label->text()},
            {f.label_2, f.label_2->text()},
        };
        for (const auto& line : lines) {
            line.label->setText(line.text);
            // The width and height a label needs are compared with the fixed size it has in the
            // form.
            QVERIFY2(line.label->sizeHint().width() <= line.label->width(), qPrintable(line.text));
            QVERIFY2(line.label->sizeHint().height() <= line.label->height(), qPrintable(line.text));
        }
    }

    // Made larger, the results table takes the room and the controls keep to their edges; the
    // window cannot be made smaller than the size that shows every control; a column is as wide as
    // what it holds.
    void resizingGivesTheTableTheRoom()
    {
        MainWindow w;
        w.show();
        // The wait makes the window's layout take effect before any geometry is read.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto& f = MainWindowAccess::Form(w);
        QTest::mouseClick(f.pushButton_PartitionRecovery, Qt::LeftButton);
        // The minimum size equals the designed size, so every control stays visible.
        QCOMPARE(w.minimumSize(), QSize(540, 469));
        const QRect table = f.tableWidget->geometry();
        w.resize(1100, 800);
        // The pages fill the window as it grows (less its margins, menu and status bars).
        QTRY_COMPARE(f.stackedWidget->width(), 1100 - 18);
        // How much taller the pages became beyond their designed 428; any value over 250 shows the
        // window grew in height.
        const int grownHeight = f.stackedWidget->height() - 428;
        QVERIFY(grownHeight > 250);
        // The table keeps its top-left corner and takes all the growth: 1100 - 540 = 560 pixels in
        // width and grownHeight in height.
        QCOMPARE(f.tableWidget->geometry(), table.adjusted(0, 0, 560, grownHeight));
        for (QWidget* control : {static_cast<QWidget*>(f.pushButton_RestoreBitlockerPartition),
                                 static_cast<QWidget*>(f.pushButton_BitlockerDecrypt),
                                 static_cast<QWidget*>(f.pushButton_Return), static_cast<QWidget*>(f.pushButton_Scan),
                                 static_cast<QWidget*>(f.progressBar)}) {
            // Each control's rectangle, mapped into window coordinates, must lie inside the
            // window.
            const QRect inWindow(control->mapTo(&w, QPoint(0, 0)), control->size());
            QVERIFY2(w.rect().contains(inWindow), qPrintable(control->objectName()));
        }
        // The right-hand controls moved with the right edge, the bottom ones with the bottom.
        QCOMPARE(f.pushButton_RestoreBitlockerPartition->geometry(), QRect(400 + 560, 390 + grownHeight, 121, 23));
        QCOMPARE(f.pushButton_Return->geometry(), QRect(0, 390 + grownHeight, 75, 23));
        // The scan button moves with the right edge but keeps its top at y 9.
        QCOMPARE(f.pushButton_Scan->geometry(), QRect(442 + 560, 9, 70, 51));

        // A start of 5000000001 and a size of 1 TiB make long cell texts; only the type column's
        // width is checked.
        MainWindowAccess::AddRow(w, 5000000001ULL, 0xF7, 1ULL << 40);
        const int typeColumn = 1;
        const QString typeText = f.tableWidget->item(0, typeColumn)->text();
        QVERIFY(f.tableWidget->columnWidth(typeColumn) >=
                f.tableWidget->fontMetrics().horizontalAdvance(typeText));
    }

    void helpOpensTheFileOrSaysWhereItIs_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("opener");
        QTest::addColumn<bool>("opened");
        // The three cases are: the file exists and a handler receives it; the file exists but
        // nothing opens it; the file is missing.
        QTest::newRow("opened by the desktop") << true << true << true;
        QTest::newRow("no viewer starts") << true << false << false;
        QTest::newRow("file missing") << false << true << false;
    }

    void helpOpensTheFileOrSaysWhereItIs()
    {
        QFETCH(bool, fileThere);
        QFETCH(bool, opener);
        QFETCH(bool, opened);
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        // The help file is expected in the current directory, so the test switches to a temporary
        // one and restores it afterwards.
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString path = QDir::current().absoluteFilePath("KestrinBitLocker分区恢复软件使用帮助.chm");
        if (fileThere) {
            // An empty file is enough, since its contents are never read.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ScriptedPrompts prompts;
        UrlCatcher catcher;
        // Without a handler the offscreen platform starts no viewer at all.
        if (opener)
            QDesktopServices::setUrlHandler("file", &catcher, "open");
        {
            // The window is built and destroyed inside this block, before the URL handler and the
            // directory are put back.
            MainWindow w;
            MainWindowAccess::Form(w).action_HelpDocument->trigger();
        }
        // The handler is removed so later tests do not send file URLs to a catcher that is about
        // to be destroyed.
        QDesktopServices::unsetUrlHandler("file");
        QDir::setCurrent(previous);

        QCOMPARE(catcher.urls.size(), opened ? 1 : 0);
        if (opened) {
            QCOMPARE(catcher.urls[0].toLocalFile(), path);
            // When the file opened, no message is shown.
            QVERIFY(prompts.messages.isEmpty());
        } else {
            // A missing file is named where the installed program keeps it.
            const QString shown = fileThere ? path
                                            : QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                              "/" KB_DATA_FROM_PROGRAM "/KestrinBitLocker分区恢复软件使用帮助.chm");
            // The failure is a single error message that names where the file should be.
            QCOMPARE(prompts.Shown(), QStringList({"错误|无法打开帮助文件,请用CHM阅读器打开:" + shown}));
        }
    }

    void enableControlsLeavesScanAndReturn2Alone()
    {
        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        // EnableControls(false) must disable every widget in toggled.
        MainWindowAccess::EnableControls(w, false);
        const QList<QWidget*> toggled = {f.menuBar, f.spinBox_SectorStart, f.spinBox_SectorEnd, f.comboBox_HardDiskList,
                                         f.pushButton_BackupMbr, f.pushButton_BitlockerDecrypt, f.pushButton_PartitionDecrypt,
                                         f.pushButton_RestoreBitlockerPartition, f.pushButton_Return, f.pushButton_RestoreMbr,
                                         f.pushButton_RefreshDiskList, f.tableWidget};
        for (QWidget* widget : toggled)
            QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
        // Scan and the decryption page's return button stay enabled while everything else is
        // disabled.
        QVERIFY(f.pushButton_Scan->isEnabled());
        QVERIFY(f.pushButton_Return_2->isEnabled());
        MainWindowAccess::EnableControls(w, true);
        for (QWidget* widget : toggled)
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
    }

    void diskListStopsAtTheFirstGap()
    {
        m_folder->CreateDisk(0, 512 * 1000);
        // Disks 2 and 3 exist but disk 1 does not.
        m_folder->CreateDisk(2, 512 * 2000);
        m_folder->CreateDisk(3, 512 * 3000);
        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        // The list holds the prompt plus disk 0; it stops at the missing disk 1, so disks 2 and 3
        // never show.
        QCOMPARE(f.comboBox_HardDiskList->count(), 2);
        QCOMPARE(f.comboBox_HardDiskList->itemText(0), QString("请选择一个磁盘"));
        // The number, what the disk is (here the image file's name) and its size.
        QCOMPARE(f.comboBox_HardDiskList->itemText(1), QString::fromUtf8("磁盘0:PHYSICALDRIVE0 500KB"));
        QCOMPARE(f.comboBox_HardDiskList->currentIndex(), 0);
        // Sector counts are the image size divided by 512: 1000 here.
        QCOMPARE(MainWindowAccess::DiskSectors(w), std::vector<DWORDLONG>{1000});
    }

    void emptyFolderLeavesOnlyThePrompt()
    {
        MainWindow w;
        // With no images, only the prompt item is listed.
        QCOMPARE(MainWindowAccess::Form(w).comboBox_HardDiskList->count(), 1);
        QVERIFY(MainWindowAccess::DiskSectors(w).empty());
    }

    void refreshResetsSelectionAndRange()
    {
        m_folder->CreateDisk(0, 512 * 1000);
        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        // Disk 0 and the range 10 to 20 are chosen so the refresh has something to reset.
        f.comboBox_HardDiskList->setCurrentIndex(1);
        f.spinBox_SectorStart->setValue(10);
        f.spinBox_SectorEnd->setValue(20);
        m_folder->CreateDisk(1, 512 * 5);  // attached since start-up
        QTest::mouseClick(f.pushButton_RefreshDiskList, Qt::LeftButton);
        QCOMPARE(f.comboBox_HardDiskList->currentIndex(), 0);
        // The prompt plus disks 0 and 1; disk 1 is listed now because it sits directly after disk
        // 0.
        QCOMPARE(f.comboBox_HardDiskList->count(), 3);
        QCOMPARE(f.spinBox_SectorStart->value(), qulonglong(0));
        QCOMPARE(f.spinBox_SectorEnd->value(), qulonglong(0));
        QCOMPARE(MainWindowAccess::CurrentDisk(w), -1);
        // Sector counts are in disk order: 512 * 1000 and 512 * 5 bytes give 1000 and 5.
        QCOMPARE(MainWindowAccess::DiskSectors(w), (std::vector<DWORDLONG>{1000, 5}));
    }

    // A user who may list the disks but not read them is told once, at start-up, over the window,
    // and the disks stay listed; root meets the refusal through a FUSE disk that refuses opening.
    void missingRightsAreExplainedOnce_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("disk readable") << false;
        QTest::newRow("disk refuses reading") << true;
    }

    void missingRightsAreExplainedOnce()
    {
        QFETCH(bool, refused);
        QTemporaryDir images;
        const std::string image = images.filePath("disk.img").toStdString();
        // Opening for writing creates the empty file; resize then makes it 100 sectors long.
        QFile(QString::fromStdString(image)).open(QIODevice::WriteOnly);
        QVERIFY(QFile(QString::fromStdString(image)).resize(512 * 100));
        FaultyFuseFile disk(image);
        // An empty Path means the FUSE mount failed, and WhyNot's reason is reported in the skip.
        if (disk.Path().empty())
            QSKIP(qPrintable("no FUSE file system could be mounted here (" + QString::fromStdString(disk.WhyNot()) + ")"));
        if (refused)
            disk.RefuseOpening();
        // Disk 0 of the folder becomes a symlink to the FUSE file, so the window opens the disk
        // through FUSE.
        QCOMPARE(::symlink(disk.Path().c_str(), m_folder->DiskPath(0).c_str()), 0);

        ScriptedPrompts prompts;
        MainWindow w;
        auto& f = MainWindowAccess::Form(w);
        QVERIFY(prompts.messages.isEmpty());  // not before the window is up
        // Events are processed so a warning queued during start-up can appear now that the window
        // exists.
        QCoreApplication::processEvents();
        QTest::mouseClick(f.pushButton_RefreshDiskList, Qt::LeftButton);
        // The refresh lists the disk again, yet the expected messages still hold a single warning.
        QCoreApplication::processEvents();

        // A disk that refuses reading is still listed.
        QCOMPARE(f.comboBox_HardDiskList->count(), 2);
        if (!refused) {
            QVERIFY(prompts.messages.isEmpty());
            return;
        }
        // The warning ends with this program's own path, for running it with sudo -E.
        QCOMPARE(prompts.Shown(),
                 QStringList({"警告|读取磁盘需要管理员权限:当前用户只能列出磁盘,不能扫描磁盘、备份分区表或从磁盘解密。\n"
                              "请从应用程序菜单启动本程序(桌面会询问管理员密码),或在终端中运行:sudo -E " +
                              QCoreApplication::applicationFilePath()}));
    }

    // Last: the translation stays installed for the rest of the process.
    void standardButtonsSpeakChinese()
    {
        // The call returns true once Qt's own Chinese translation is installed in the application.
        QVERIFY(InstallQtChineseTranslation(*QCoreApplication::instance()));
        QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Ok |
                                 QDialogButtonBox::Cancel);
        // Standard buttons now take their text from that translation, including the mnemonics.
        QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text(), QString("是(&Y)"));
        QCOMPARE(buttons.button(QDialogButtonBox::No)->text(), QString("否(&N)"));
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QString("确定"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString("取消"));
    }

private:
    // Created in init and destroyed in cleanup, so each test starts with an empty folder.
    std::unique_ptr<DiskFolder> m_folder;
};

QTEST_MAIN(MainWindowTest)
#include "mainwindow_tests.moc"
