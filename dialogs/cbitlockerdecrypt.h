#pragma once
#include "base/kb_types.h"
#include "recovery/library_arguments.h"
#include "fveformat/volume_info.h"
#include "scan/throughput_window.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <optional>

class CDecryptWorker;
class CVolumeBrowser;
class QCloseEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QDragEnterEvent;
class QDropEvent;

namespace Ui {
class CBitlockerDecrypt;
}

// The form in which the user decrypts one BitLocker volume, from a physical disk or an image
// file into an image file: it checks the input, hands the request to the shared worker, shows
// the progress, turns its button into a stop button during the run and reports the outcome.
// Beside it, "浏览文件" mounts the volume's file system read-only in a folder of its own and
// opens it in the desktop's file manager; the form then offers "卸载", and unmounts it when it
// closes or goes. The main window has two: one embedded in its decryption page and one run modally for a
// found volume. Both share one worker; only the instance that started a run gets its signals.
class CBitlockerDecrypt : public QDialog
{
    Q_OBJECT
public:
    CBitlockerDecrypt(CDecryptWorker* worker, QWidget* parent = nullptr);
    ~CBitlockerDecrypt() override;
    CBitlockerDecrypt(const CBitlockerDecrypt&) = delete;
    CBitlockerDecrypt& operator=(const CBitlockerDecrypt&) = delete;

    // Prepares the form for a new use: source path and start sector of the volume (64 bits, so a
    // volume beyond 1 TiB is decrypted at its true offset), empty key and output, fresh disk list.
    // metadataPosition is the source byte of a metadata copy a scan found the volume from (0:
    // none); the library gets it while the source stays the one given here.
    void ResetDialog(const QString& path, DWORDLONG startSector, DWORDLONG metadataPosition = 0);
    // One item per physical disk 0, 1, 2, ... up to the first disk that cannot be described.
    void RefreshDiskList();
    // Enables or disables the input controls together; the start/stop button stays enabled.
    void SetControlsEnabled(bool enable);
    // Opened to browse a found volume: Enter in the key field mounts it rather than decrypting.
    void OfferBrowsing();

public slots:
    void SlotOnStart();
    void SlotOnStop();
    void SlotOnTime();
    // Escape: a window closes as with its close button; the form embedded in the main window
    // ignores it, since hiding it would leave the decryption page empty.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A key file or folder dropped on the form is used as the key source.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void on_pushButton_RefreshList_clicked();
    void on_pushButton_FromImage_clicked();
    void on_pushButton_Decrypt_clicked();
    void on_comboBox_HardDiskList_activated(int index);
    void on_pushButton_View_clicked();
    void on_pushButton_ShowKey_toggled(bool shown);

private:
    // Where this instance's own request stands.
    enum class RunState {
        Idle,       // no request of this instance in flight
        Requested,  // request emitted, the worker has not taken it up yet
        Running,    // SignalOnStart received, SignalOnStop not yet
    };

    // forced: the output mode without asking (a leftover the library refused is not asked about
    // again); else the form asks when the output has a leftover to continue or sectors to retry.
    void BeginDecrypt(std::optional<kb::recovery::OutputMode> forced = std::nullopt);
    // What to do with the output: asks when a killed run left a partial image of this volume, or
    // when the finished image lists sectors it lacks; says why a leftover that cannot be continued
    // is not. False when the user cancels.
    bool ChooseOutputMode(const QString& source, const QString& output, kb::recovery::OutputMode* mode);
    // The typed key in the library's form, empty when the volume needs none; false after saying
    // what is wrong with it.
    bool ReadKey(QString* key);
    // "浏览文件" mounts and opens the volume's files, "卸载" unmounts them.
    void BrowseOrUnmount();
    void ShowMountEnded();
    // Unmounts the browsed volume; without force one in use stays mounted, and the user is told.
    void UnmountBrowsed(bool force);
    // Enter in the key field: starts a decryption when none is in flight, else does nothing.
    void StartFromKeyField();
    // The line that names the volume to be decrypted: its source and start sector; the hint that
    // no key is needed when that volume carries a clear key; what its metadata says it is (its
    // description, the key IDs of its recovery passwords, the kinds of key it accepts); and a
    // warning when no key that can be typed opens it.
    void ShowVolume();
    // Lists the BitLocker partitions of the source in the volume choice and picks the only one,
    // or sector 0; only for the form opened on its own.
    void ListVolumesOfSource();
    // Shows m_strVolumeLine in the volume label, shortened in the middle when it is too wide.
    void FitVolumeLine();
    // Selects the source's disk in the disk list (none for an image file).
    void ShowSourceDisk();
    // What the chosen volume's metadata says (read now); nullopt when no copy can be read.
    std::optional<kb::bitlocker::VolumeInfo> ChosenVolumeInfo() const;
    // Whether the chosen volume carries a clear-key protector (read from its metadata now).
    bool VolumeHasClearKey() const;
    // The metadata position ResetDialog was given while its source is chosen, else 0.
    DWORDLONG MetadataPosition() const;
    // How many sectors could not be read and where they are listed, for an incomplete image.
    QString UnreadableSectorsText() const;
    // The output and the system's error of a failed output, or where room was lacking and how much.
    QString OutputFailureText(int returnValue) const;
    void ShowOutcome(int returnValue);
    // The two key buttons: a key file (.TXT or .BEK) or a folder to search, instead of a typed key.
    void ChooseKeyFile();
    void ChooseKeyFolder();
    // A file or folder as the key source, of the kind its name says (a folder, a .BEK file, else a
    // recovery-key text file).
    void UseKeyPath(const QString& path);
    // Sets the key source and shows what it holds; an empty path goes back to the typed key.
    void UseKeySource(kb::recovery::CredentialKind kind, const QString& path);

    Ui::CBitlockerDecrypt* ui;
    CDecryptWorker* m_pDecryptWorker;
    QTimer m_timer;
    // The run's progress over its last seconds, for its speed and time left.
    ThroughputWindow m_throughput;
    QElapsedTimer m_runClock;
    // The image the run in flight writes, and what it does with it.
    QString m_strOutput;
    kb::recovery::OutputMode m_outputMode = kb::recovery::OutputMode::Whole;
    // The output as the save dialog returned it, after its own question about replacing it.
    QString m_strOutputConfirmed;
    // The source and metadata copy position ResetDialog was given.
    QString m_strResetSource;
    DWORDLONG m_ullMetadataPosition = 0;
    RunState m_runState = RunState::Idle;
    // Opened on its own: the user picks the volume of the source (partition or start sector).
    bool m_bChooseVolume = false;
    // The whole text of the volume line, which the label may show shortened.
    QString m_strVolumeLine;
    QComboBox* m_pVolumeChoice = nullptr;
    QLabel* m_pVolumeChoiceLabel = nullptr;
    QPushButton* m_pKeyFileButton = nullptr;
    QPushButton* m_pKeyFolderButton = nullptr;
    QLabel* m_pKeysFound = nullptr;  // what the chosen key file or folder holds
    kb::recovery::CredentialKind m_keySourceKind = kb::recovery::CredentialKind::RecoveryPassword;
    QString m_strKeySource;  // the chosen key file or folder; empty: the typed key
    CVolumeBrowser* m_pBrowser = nullptr;
    QPushButton* m_pBrowseButton = nullptr;
    QLabel* m_pMountedLabel = nullptr;
    bool m_bEnterBrowses = false;
};
