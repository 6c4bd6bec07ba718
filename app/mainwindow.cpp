#include "app/mainwindow.h"

#include "dialogs/cbitlockerdecrypt.h"
#include "decrypt/cdecryptworker.h"
#include "platform/installed_files.h"
#include "prompts/user_prompts.h"
#include "ui_mainwindow.h"
#include "widgets/edge_anchors.h"

#include "build_info.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// The help file: in the current folder or beside the program in a build folder, or installed.
const char* const kHelpFileName = "KestrinBitLocker分区恢复软件使用帮助.chm";

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("KestrinBitLocker分区恢复软件") + " " + KB_VERSION);

    qRegisterMetaType<DWORDLONG>("DWORDLONG");
    qRegisterMetaType<BYTE>("BYTE");

    CBitLockerPartitionScanner* scanner = &m_scanSession.Scanner();
    connect(scanner, &CBitLockerPartitionScanner::SignalOnFindBitBlockPartition, this,
            &MainWindow::SlotOnScanABitLockerPartition);
    connect(scanner, &CBitLockerPartitionScanner::SignalOnFindVolumeFromMetadata, this,
            &MainWindow::SlotOnFindVolumeFromMetadata);
    connect(&m_scanSession, &ScanSession::Started, this, &MainWindow::SlotIsStart);
    connect(&m_scanSession, &ScanSession::Stopped, this, &MainWindow::SlotIsStop);
    connect(&m_scanSession, &ScanSession::Ticked, this, &MainWindow::SlotScanning);
    connect(ui->pushButton_RestoreMbr, &QPushButton::clicked, this, &MainWindow::on_restore_mbr_clicked);
    connect(ui->pushButton_BackupMbr, &QPushButton::clicked, this, &MainWindow::on_backup_mbr_clicked);
    connect(ui->pushButton_RefreshDiskList, &QPushButton::clicked, this, &MainWindow::on_refresh_disklist_clicked);
    connect(ui->tableWidget, &QWidget::customContextMenuRequested, this, &MainWindow::SlotRightClickMenuInTableWidget);

    // The sector fields hold any 64-bit sector number; a value past the disk is refused when the
    // scan starts, so that disks beyond 1 TiB can be scanned to their end.
    ui->progressBar->setMaximum(10000);

    FillDiskList();
    // Once the window is up, over it.
    QTimer::singleShot(0, this, [this] { ExplainMissingRights(); });
    SetUpResultsTable();

    m_pRightClickMenu = new QMenu();
    QAction* decryptAction = m_pRightClickMenu->addAction(tr("Bitlocker分区解密"));
    connect(decryptAction, &QAction::triggered, this, &MainWindow::on_pushButton_BitlockerDecrypt_clicked);
    QAction* restoreAction = m_pRightClickMenu->addAction(tr("恢复Bitlocker分区"));
    connect(restoreAction, &QAction::triggered, this, &MainWindow::on_pushButton_RestoreBitlockerPartition_clicked);
    QAction* browseAction = m_pRightClickMenu->addAction(tr("浏览文件"));
    connect(browseAction, &QAction::triggered, this, &MainWindow::BrowseVolumeFiles);
    QAction* infoAction = m_pRightClickMenu->addAction(tr("查看卷信息"));
    connect(infoAction, &QAction::triggered, this, [this] { ShowVolumeInfo(m_nCurrentRow); });
    connect(ui->action_HelpDocument, &QAction::triggered, this, &MainWindow::SlotHelp);

    m_pDecryptWorker = new CDecryptWorker();
    m_pDecryptThread = new QThread();
    m_pDecryptWorker->moveToThread(m_pDecryptThread);
    m_pDecryptThread->start(QThread::InheritPriority);

    m_pDecryptPage = new CBitlockerDecrypt(m_pDecryptWorker, nullptr);
    m_pDecryptDialog = new CBitlockerDecrypt(m_pDecryptWorker, nullptr);
    ui->gridLayout->addWidget(m_pDecryptPage);
    AnchorToEdges();

    ui->stackedWidget->setCurrentIndex(0);
}

MainWindow::~MainWindow()
{
    // A running scan ends after its current block, before the window it reports to is gone; where
    // it got is kept, so that it can go on from there.
    const bool scanning = m_scanSession.IsScanning();
    m_scanSession.StopAndWait();
    if (scanning) {
        const ScanOutcome outcome = m_scanSession.Scanner().LastOutcome();
        KeepScanRecord(ScanRecordNow(outcome), outcome);
    }
    // A decryption in flight is stopped rather than waited for: its output is written under a
    // temporary name, so nothing partial is left behind.
    m_pDecryptWorker->StopForShutdown();
    m_pDecryptThread->quit();
    m_pDecryptThread->wait();

    delete m_pRightClickMenu;
    delete m_pDecryptThread;
    delete m_pDecryptPage;
    delete m_pDecryptDialog;
    delete m_pDecryptWorker;
    delete ui;
}

void MainWindow::on_pushButton_PartitionRecovery_clicked()
{
    // The selection is what the combo box shows: coming back to the page keeps the disk, its rows
    // and its tables; should the two ever differ, the shown item is chosen as if activated.
    const int shown = ui->comboBox_HardDiskList->currentIndex();
    if (shown - 1 != m_nCurrentDisk)
        on_comboBox_HardDiskList_activated(shown);
    ui->stackedWidget->setCurrentIndex(1);
}

void MainWindow::on_pushButton_Return_clicked() { ui->stackedWidget->setCurrentIndex(0); }

void MainWindow::on_pushButton_Return_2_clicked() { ui->stackedWidget->setCurrentIndex(0); }

void MainWindow::SlotHelp()
{
    // The desktop's opener wants an absolute file URL.
    const QString path = QFile::decodeName(
        kb::platform::HelpFilePath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString(),
                                   QFile::encodeName(QDir::currentPath()).toStdString(), kHelpFileName)
            .c_str());
    // When no viewer can be started the user still learns where the file is, to open it by hand.
    if (!QFileInfo::exists(path) || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        Prompts().Warning(this, tr("错误"), tr("无法打开帮助文件,请用CHM阅读器打开") + ":" + path);
}

void MainWindow::AnchorToEdges()
{
    using E = EdgeAnchors;
    // The forms are drawn for this size, which is also the smallest that shows every control.
    setMinimumSize(size());
    (new E(ui->centralWidget, {540, 446}))->Anchor(ui->stackedWidget, E::Left | E::Right | E::Top | E::Bottom);
    const QSize page(522, 428);
    auto* start = new E(ui->page0, page);
    for (QWidget* w : {static_cast<QWidget*>(ui->pushButton_PartitionRecovery),
                       static_cast<QWidget*>(ui->pushButton_PartitionDecrypt), static_cast<QWidget*>(ui->companyInfo)})
        start->Anchor(w, E::CentreH | E::CentreV);
    // The results table takes the room; the disk row and the progress line stretch along it.
    auto* recovery = new E(ui->page1, page);
    recovery->Anchor(ui->frame_HardDiskList, E::Left | E::Right | E::Top);
    recovery->Anchor(ui->tableWidget, E::Left | E::Right | E::Top | E::Bottom);
    recovery->Anchor(ui->frame_ScanProgressBar, E::Left | E::Right | E::Bottom);
    recovery->Anchor(ui->pushButton_Return, E::Left | E::Bottom);
    recovery->Anchor(ui->pushButton_ScanContinue, E::Left | E::Bottom);
    recovery->Anchor(ui->pushButton_BitlockerDecrypt, E::Right | E::Bottom);
    recovery->Anchor(ui->pushButton_RestoreBitlockerPartition, E::Right | E::Bottom);
    auto* disks = new E(ui->frame_HardDiskList, {521, 71});
    disks->Anchor(ui->comboBox_HardDiskList, E::Left | E::Right | E::Top);
    for (QWidget* w : {static_cast<QWidget*>(ui->label), static_cast<QWidget*>(ui->label_2),
                       static_cast<QWidget*>(ui->spinBox_SectorStart), static_cast<QWidget*>(ui->spinBox_SectorEnd),
                       static_cast<QWidget*>(ui->pushButton_Scan)})
        disks->Anchor(w, E::Right | E::Top);
    auto* progress = new E(ui->frame_ScanProgressBar, {521, 41});
    progress->Anchor(ui->label_ScanSpeed, E::Left | E::Right | E::Top);
    progress->Anchor(ui->progressBar, E::Right | E::Top);
    auto* decryption = new E(ui->page2, page);
    decryption->Anchor(ui->gridLayoutWidget, E::Left | E::Right | E::Top | E::Bottom);
    decryption->Anchor(ui->pushButton_Return_2, E::Left | E::Bottom);
}

void MainWindow::EnableControls(bool enable)
{
    ui->menuBar->setEnabled(enable);
    ui->spinBox_SectorStart->setEnabled(enable);
    ui->spinBox_SectorEnd->setEnabled(enable);
    ui->comboBox_HardDiskList->setEnabled(enable);
    ui->pushButton_BackupMbr->setEnabled(enable);
    ui->pushButton_BitlockerDecrypt->setEnabled(enable);
    ui->pushButton_PartitionDecrypt->setEnabled(enable);
    ui->pushButton_RestoreBitlockerPartition->setEnabled(enable);
    ui->pushButton_Return->setEnabled(enable);
    ui->pushButton_RestoreMbr->setEnabled(enable);
    ui->pushButton_RefreshDiskList->setEnabled(enable);
    ui->tableWidget->setEnabled(enable);
    ui->pushButton_ScanContinue->setEnabled(enable && m_scanToContinue);
}
