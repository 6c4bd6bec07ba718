#include "app/mainwindow.h"

#include "decrypt/cbitlockerdecrypt.h"
#include "prompts/user_prompts.h"
#include "ui_mainwindow.h"

void MainWindow::on_pushButton_PartitionDecrypt_clicked()
{
    m_pDecryptPage->ResetDialog(QString(), 0);
    ui->stackedWidget->setCurrentIndex(2);
}

void MainWindow::on_pushButton_BitlockerDecrypt_clicked()
{
    if (m_scanner.IsRunning())
        return;
    if (static_cast<unsigned>(m_nCurrentRow) < m_vecStartSector.size()) {
        // The start sector travels in 64 bits, so a volume beyond sector 2147483647 keeps its offset.
        m_pDecryptDialog->ResetDialog(m_strDiskPath, m_vecStartSector[static_cast<std::size_t>(m_nCurrentRow)]);
        m_pDecryptDialog->exec();
        return;
    }
    Prompts().Warning(this, tr("错误"), tr("请选择一个扇区"));
}
