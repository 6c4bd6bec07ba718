#pragma once
#include "app/mainwindow.h"
#include "disk_folder.h"
#include "scripted_prompts.h"

#include <QObject>
#include <memory>

// What a window test works with, made afresh for each test function: a folder of image-file disks,
// the scripted prompts that answer the message boxes and file dialogs, and the main window. The
// disks come first, since the window lists them when it opens; all is taken down in reverse order,
// the window first, so that no window outlives the disks it has open or the prompts it asks.
class WindowTestFixture : public QObject
{
protected:
    void OpenDisks() { m_folder = std::make_unique<DiskFolder>(); }
    void OpenWindow()
    {
        m_prompts = std::make_unique<ScriptedPrompts>();
        m_window = std::make_unique<MainWindow>();
    }
    void CloseAll()
    {
        m_window.reset();
        m_prompts.reset();
        m_folder.reset();
    }

    std::unique_ptr<DiskFolder> m_folder;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<MainWindow> m_window;
};
