#pragma once
#include "disk/kb_types.h"

#include <QMainWindow>
#include <QString>
#include <vector>

namespace Ui {
class MainWindow;
}

// The program's only top-level window: the start page, the recovery page and the decryption page.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

public slots:
    void SlotHelp();

private slots:
    void on_restore_mbr_clicked();
    void on_backup_mbr_clicked();
    void on_refresh_disklist_clicked();
    void on_pushButton_Return_clicked();
    void on_pushButton_PartitionDecrypt_clicked();
    void on_pushButton_PartitionRecovery_clicked();
    void on_pushButton_Return_2_clicked();

private:
    friend struct MainWindowAccess;  // tests read the window's state through it

    void FillDiskList();
    void EnableControls(bool enable);
    bool ReadMbr(BYTE* buffer);
    bool BackupMbr(const BYTE* buffer);
    bool WriteMbr(const BYTE* buffer);
    void RestoreMbrFromFile();
    // A disk of the list is selected (m_nCurrentDisk indexes m_vecDiskSectors).
    bool IsDiskSelected() const;

    Ui::MainWindow* ui;
    QString m_strDiskPath;
    std::vector<DWORDLONG> m_vecDiskSectors;
    int m_nCurrentDisk = -1;
};

// Name of the help file opened by the help command, resolved against the current directory.
extern const char* const kHelpFileName;
