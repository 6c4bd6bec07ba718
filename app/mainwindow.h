#pragma once
#include "base/kb_types.h"
#include "fveformat/volume_info.h"
#include "recovery/result_rows.h"
#include "recovery/scan_record.h"
#include "recovery/table_snapshot.h"
#include "scan/scan_session.h"

#include <QMainWindow>
#include <QPoint>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

namespace Ui {
class MainWindow;
}
class CBitlockerDecrypt;
class CDecryptWorker;
class QMenu;
class QModelIndex;
class QThread;
namespace kb::recovery {
struct TableChangeOutcome;
}

// The program's only top-level window: the start page, the recovery page and the decryption page.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

public slots:
    void SlotOnScanABitLockerPartition(DWORDLONG Offset, BYTE Type, DWORDLONG PartitionSize);
    void SlotOnFindVolumeFromMetadata(DWORDLONG Offset, BYTE Type, DWORDLONG PartitionSize, DWORDLONG MetadataPosition);
    void SlotIsStop();
    void SlotIsStart();
    void SlotScanning();
    void SlotRightClickMenuInTableWidget(QPoint p);
    void SlotHelp();

private slots:
    void on_comboBox_HardDiskList_activated(int index);
    void on_pushButton_Scan_clicked();
    void on_tableWidget_clicked(const QModelIndex& index);
    // A BitLocker row's volume information.
    void on_tableWidget_doubleClicked(const QModelIndex& index);
    void on_restore_mbr_clicked();
    void on_backup_mbr_clicked();
    void on_refresh_disklist_clicked();
    void on_pushButton_Return_clicked();
    void on_pushButton_RestoreBitlockerPartition_clicked();
    void on_pushButton_BitlockerDecrypt_clicked();
    // The chosen volume's files, mounted read-only, in the desktop's file manager: the decryption
    // form asks for the key.
    void BrowseVolumeFiles();
    void on_pushButton_PartitionDecrypt_clicked();
    void on_pushButton_PartitionRecovery_clicked();
    void on_pushButton_Return_2_clicked();
    // Goes on with the selected disk's stopped or interrupted scan: its rows back, from its position.
    void on_pushButton_ScanContinue_clicked();

private:
    friend struct MainWindowAccess;  // tests read the window's state through it

    void FillDiskList();
    // Says, once at start-up, that reading disks needs administrator rights and how to get them,
    // when the listed disks cannot be read.
    void ExplainMissingRights();
    // Lets the pages follow the window's size: the results table takes the room, the rest moves.
    void AnchorToEdges();
    void EnableControls(bool enable);
    void SetUpResultsTable();
    void ClearResults();
    void ListPartitions(int disk);
    // After the program's own successful table write: the disk's tables as now written become
    // the state later writes are checked against (so that undo works at once), listed rows are
    // listed again and the rows scans found are kept.
    void ListAgainAfterOwnWrite();
    // Appends the table's row for an entry just added to m_rows.
    void ShowRow(const kb::recovery::ResultRow& row);
    // The decryption form for the chosen result row, run modally; toBrowse: to browse its files.
    void OpenDecryptDialog(bool toBrowse);
    // What a BitLocker row's metadata says (read now from the selected disk); nullopt for other
    // rows and when no copy can be read.
    std::optional<kb::bitlocker::VolumeInfo> VolumeInfoOf(const kb::recovery::ResultRow& row) const;
    // The results table's description of a row: empty where there is none.
    QString DescriptionOf(const kb::recovery::ResultRow& row) const;
    // Opens the information window of a BitLocker row.
    void ShowVolumeInfo(int tableRow);
    // A scan of the range the sector fields give.
    bool StartScan();
    // Launches the scan of [start, end) of the selected disk; with earlier, goes on from that
    // record of it (its rows shown again, from its position).
    bool LaunchScan(DWORDLONG start, DWORDLONG end, const kb::recovery::ScanRecord* earlier);
    // Offers to go on with the selected disk's scan when its record shows one stopped or
    // interrupted (none for a finished scan or another disk).
    void OfferScanContinue();
    // The file that keeps the scans of the selected disk, and the record of that disk with
    // nothing scanned yet; empty when no record can be kept for it.
    std::string ScanRecordPath(kb::recovery::ScanRecord* disk) const;
    // The record of the running or ended scan as it stands.
    kb::recovery::ScanRecord ScanRecordNow(ScanOutcome outcome) const;
    // Saves the record of a scan that has not finished, and removes that of one that has.
    void KeepScanRecord(const kb::recovery::ScanRecord& record, ScanOutcome outcome);
    void RestoreMbrFromFile();
    // The message for a partition-table change that stopped at a step (none when it succeeded).
    void ShowTableChangeFailure(const kb::recovery::TableChangeOutcome& outcome);
    // The line added to a table write's success message when the system did not read the new table.
    static QString RereadNote(const kb::recovery::TableChangeOutcome& outcome);
    // A disk of the list is selected (m_nCurrentDisk indexes m_vecDiskSectors).
    bool IsDiskSelected() const;

    Ui::MainWindow* ui;
    QThread* m_pDecryptThread = nullptr;
    QString m_strDiskPath;
    // The sector-range scan, its thread, its stop and its progress, shown every 50 ms.
    ScanSession m_scanSession{50};
    CDecryptWorker* m_pDecryptWorker = nullptr;
    CBitlockerDecrypt* m_pDecryptPage = nullptr;
    CBitlockerDecrypt* m_pDecryptDialog = nullptr;
    QMenu* m_pRightClickMenu = nullptr;
    QPointer<QDialog> m_pVolumeInfoDialog;  // the open information window, if any
    static constexpr int kResultColumns = 5;
    std::vector<DWORDLONG> m_vecDiskSectors;
    // One element per results-table row.
    kb::recovery::ResultRows m_rows;
    // The selected disk's partition-table areas as its listing read them: table writes are built
    // from them and refused when the disk no longer holds them.
    kb::recovery::TableSnapshot m_tablesListed;
    int m_nCurrentDisk = -1;
    int m_nCurrentRow = -1;
    // The current or last scan's record as it began (where this run starts, what earlier runs of
    // it found) and the file it is kept in (empty: none), saved every few seconds while it runs.
    kb::recovery::ScanRecord m_scanBegun;
    std::string m_scanRecordPath;
    QElapsedTimer m_scanRecordSaved;
    // The selected disk's record of a stopped or interrupted scan, offered to go on from.
    std::optional<kb::recovery::ScanRecord> m_scanToContinue;
    // Rows in the table when the current or last scan began: the rows after them are its finds.
    int m_nRowsBeforeScan = 0;
};
