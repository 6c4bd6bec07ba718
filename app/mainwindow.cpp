#include "app/mainwindow.h"

#include "decrypt/cbitlockerdecrypt.h"
#include "decrypt/cdecryptworker.h"
#include "platform/installed_files.h"
#include "prompts/user_prompts.h"
#include "ui_mainwindow.h"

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

    connect(&m_scanner, SIGNAL(SignalOnFindBitBlockPartition(DWORDLONG,BYTE,DWORDLONG)), this,
            SLOT(SlotOnScanABitLockerPartition(DWORDLONG,BYTE,DWORDLONG)));
    connect(&m_scanner, SIGNAL(SignalOnFindVolumeFromMetadata(DWORDLONG,BYTE,DWORDLONG,DWORDLONG)), this,
            SLOT(SlotOnFindVolumeFromMetadata(DWORDLONG,BYTE,DWORDLONG,DWORDLONG)));
    connect(&m_scanner, SIGNAL(SignalOnStart()), this, SLOT(SlotIsStart()));
    connect(&m_scanner, SIGNAL(SignalOnStop()), this, SLOT(SlotIsStop()));
    connect(&m_timerScan, SIGNAL(timeout()), this, SLOT(SlotScanning()));
    connect(ui->pushButton_RestoreMbr, SIGNAL(clicked()), this, SLOT(on_restore_mbr_clicked()));
    connect(ui->pushButton_BackupMbr, SIGNAL(clicked()), this, SLOT(on_backup_mbr_clicked()));
    connect(ui->pushButton_RefreshDiskList, SIGNAL(clicked()), this, SLOT(on_refresh_disklist_clicked()));
    connect(ui->tableWidget, SIGNAL(customContextMenuRequested(QPoint)), this,
            SLOT(SlotRightClickMenuInTableWidget(QPoint)));

    // The sector fields hold any 64-bit sector number; a value past the disk is refused when the
    // scan starts, so that disks beyond 1 TiB can be scanned to their end.
    ui->progressBar->setMaximum(10000);

    FillDiskList();
    // Once the window is up, over it.
    QTimer::singleShot(0, this, [this] { ExplainMissingRights(); });
    SetUpResultsTable();

    m_pRightClickMenu = new QMenu();
    QAction* decryptAction = m_pRightClickMenu->addAction(tr("Bitlocker分区解密"));
    connect(decryptAction, SIGNAL(triggered()), this, SLOT(on_pushButton_BitlockerDecrypt_clicked()));
    QAction* restoreAction = m_pRightClickMenu->addAction(tr("恢复Bitlocker分区"));
    connect(restoreAction, SIGNAL(triggered()), this, SLOT(on_pushButton_RestoreBitlockerPartition_clicked()));
    connect(ui->action_HelpDocument, SIGNAL(triggered()), this, SLOT(SlotHelp()));

    m_pDecryptWorker = new CDecryptWorker();
    m_pDecryptThread = new QThread();
    m_pDecryptWorker->moveToThread(m_pDecryptThread);
    m_pDecryptThread->start(QThread::InheritPriority);

    m_pDecryptPage = new CBitlockerDecrypt(m_pDecryptWorker, nullptr);
    m_pDecryptDialog = new CBitlockerDecrypt(m_pDecryptWorker, nullptr);
    ui->gridLayout->addWidget(m_pDecryptPage);

    ui->stackedWidget->setCurrentIndex(0);
}

MainWindow::~MainWindow()
{
    // A running scan ends after its current block; its task must be gone before the scanner is.
    // A task launched but not yet running would miss a single stop, so ask until it has ended.
    m_scanner.Stop();
    while (!m_futureScan.isFinished()) {
        QThread::msleep(5);
        m_scanner.Stop();
    }
    // The task's last access to the scanner is its final store of the running flag; reading the
    // flag orders it before the scanner's destruction in terms the thread checker can see too.
    m_scanner.IsRunning();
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
    m_nCurrentDisk = -1;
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
}
