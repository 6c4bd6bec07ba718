#include "app/mainwindow.h"

#include "dialogs/cbitlockerdecrypt.h"
#include "prompts/user_prompts.h"
#include "ui_mainwindow.h"

void MainWindow::on_pushButton_PartitionDecrypt_clicked()
{
    m_pDecryptPage->ResetDialog(QString(), 0);
    ui->stackedWidget->setCurrentIndex(2);
}

void MainWindow::on_pushButton_BitlockerDecrypt_clicked() { OpenDecryptDialog(false); }

void MainWindow::BrowseVolumeFiles() { OpenDecryptDialog(true); }

void MainWindow::OpenDecryptDialog(bool toBrowse)
{
    if (m_scanSession.IsScanning())
        return;
    if (const kb::recovery::ResultRow* row = m_rows.At(m_nCurrentRow)) {
        // The start sector travels in 64 bits, so a volume beyond sector 2147483647 keeps its offset.
        // A volume found from its metadata comes with that metadata's place, so the library
        // need not search for it again.
        m_pDecryptDialog->ResetDialog(m_strDiskPath, row->startSector, row->metadataPosition);
        if (toBrowse)
            m_pDecryptDialog->OfferBrowsing();
        m_pDecryptDialog->exec();
        return;
    }
    Prompts().Warning(this, tr("错误"), tr("请选择一个扇区"));
}
