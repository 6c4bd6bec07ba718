/*
 * Static functions of one struct that reach MainWindow's private members, which the language
 * allows only if MainWindow grants this struct access. The readers return references into the
 * window or copies of its rows. The actions drive the same slots and signals the user interface
 * does, so the window's own handlers run.
 */
#pragma once
#include "app/mainwindow.h"
#include "dialogs/cbitlockerdecrypt.h"
#include "decrypt/cdecryptworker.h"
#include "ui_mainwindow.h"

// What the window tests read and call of MainWindow's private state.
struct MainWindowAccess {
    static Ui::MainWindow& Form(MainWindow& w) { return *w.ui; }
    // A reference into the window, valid only while the window lives.
    static const std::vector<DWORDLONG>& DiskSectors(const MainWindow& w) { return w.m_vecDiskSectors; }
    static int CurrentDisk(const MainWindow& w) { return w.m_nCurrentDisk; }
    // Makes disk n the selected disk, as choosing it in the disk list does.
    static void SelectDisk(MainWindow& w, int n) { ActivateDiskItem(w, n + 1); }
    // Copies of one ResultRow field for each row, in m_rows order.
    static std::vector<DWORDLONG> StartSectors(const MainWindow& w) { return Column(w, &kb::recovery::ResultRow::startSector); }
    static std::vector<DWORDLONG> Sizes(const MainWindow& w) { return Column(w, &kb::recovery::ResultRow::sizeBytes); }
    static std::vector<BYTE> Types(const MainWindow& w) { return Column(w, &kb::recovery::ResultRow::type); }
    static std::vector<DWORDLONG> MetadataPositions(const MainWindow& w)
    {
        return Column(w, &kb::recovery::ResultRow::metadataPosition);
    }
    static int CurrentRow(const MainWindow& w) { return w.m_nCurrentRow; }
    static const QString& DiskPath(const MainWindow& w) { return w.m_strDiskPath; }
    static QMenu* RowMenu(MainWindow& w) { return w.m_pRightClickMenu; }
    // Chooses combo-box item `index` as the user does (index 0 is the prompt, i + 1 is disk i).
    static void ActivateDiskItem(MainWindow& w, int index)
    {
        // The index is set first because Qt emits activated only for a user's choice, never for
        // setCurrentIndex, so the signal is emitted by hand.
        w.ui->comboBox_HardDiskList->setCurrentIndex(index);
        emit w.ui->comboBox_HardDiskList->activated(index);
    }
    static void AddRow(MainWindow& w, DWORDLONG start, BYTE type, DWORDLONG size)
    {
        // Adds a row by calling SlotOnScanABitLockerPartition directly, with no scan running.
        w.SlotOnScanABitLockerPartition(start, type, size);
    }
    static void ClickRow(MainWindow& w, int row)
    {
        // Emits clicked for column 0 of the row directly, without any mouse event.
        emit w.ui->tableWidget->clicked(w.ui->tableWidget->model()->index(row, 0));
    }
    static CBitLockerPartitionScanner& Scanner(MainWindow& w) { return w.m_scanSession.Scanner(); }
    static ThroughputWindow& ScanThroughput(MainWindow& w) { return w.m_scanSession.Throughput(); }
    // Runs one step of SlotScanning directly.
    static void Tick(MainWindow& w) { w.SlotScanning(); }
    static CBitlockerDecrypt* DecryptPage(MainWindow& w) { return w.m_pDecryptPage; }
    static CBitlockerDecrypt* DecryptDialog(MainWindow& w) { return w.m_pDecryptDialog; }
    static CDecryptWorker* DecryptWorker(MainWindow& w) { return w.m_pDecryptWorker; }
    static QThread* DecryptThread(MainWindow& w) { return w.m_pDecryptThread; }
    static void EnableControls(MainWindow& w, bool enable) { w.EnableControls(enable); }

private:
    // One field of every results row, in row order.
    template <typename Field>
    static std::vector<Field> Column(const MainWindow& w, Field kb::recovery::ResultRow::*field)
    {
        std::vector<Field> values;
        // Reads the chosen field through the pointer to member.
        for (const kb::recovery::ResultRow& row : w.m_rows.All())
            values.push_back(row.*field);
        return values;
    }
};
