#pragma once
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

// What the window tests read and call of MainWindow's private state.
struct MainWindowAccess {
    static Ui::MainWindow& Form(MainWindow& w) { return *w.ui; }
    static const std::vector<DWORDLONG>& DiskSectors(const MainWindow& w) { return w.m_vecDiskSectors; }
    static int CurrentDisk(const MainWindow& w) { return w.m_nCurrentDisk; }
    // Makes disk n the selected disk, as choosing it in the disk list does.
    static void SelectDisk(MainWindow& w, int n)
    {
        w.m_nCurrentDisk = n;
        w.m_strDiskPath = QString("\\\\.\\PHYSICALDRIVE%1").arg(n);
    }
    static void EnableControls(MainWindow& w, bool enable) { w.EnableControls(enable); }
};
