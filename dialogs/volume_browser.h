#pragma once
#include "mount/volume_mount.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>

// The volume a decryption form lets the user browse: its file system mounted read-only in a
// folder of its own, on a thread of its own so that the window stays responsive while the key is
// checked; unmounted on request, and when the browser goes.
class CVolumeBrowser : public QObject
{
    Q_OBJECT
public:
    explicit CVolumeBrowser(QObject* parent = nullptr);
    ~CVolumeBrowser() override;
    CVolumeBrowser(const CVolumeBrowser&) = delete;
    CVolumeBrowser& operator=(const CVolumeBrowser&) = delete;

    // A mount on its way.
    bool IsBusy() const { return m_watcher.isRunning(); }
    bool IsMounted() const { return !IsBusy() && m_mount && m_mount->IsMounted(); }

    // Starts mounting; SignalMountEnded follows, then Result() says how it went.
    void Mount(const kb::recovery::DecryptRequest& request);
    // Unmounts; a mount on its way is stopped first. Without force a file system in use stays
    // mounted (UnmountBusy).
    kb::recovery::MountOutcome Unmount(bool force);

    const kb::mount::MountResult& Result() const { return m_result; }
    QString MountPoint() const;
    QString FileSystemName() const;

signals:
    void SignalMountEnded();

private:
    std::unique_ptr<kb::mount::VolumeMount> m_mount;
    QFutureWatcher<kb::mount::MountResult> m_watcher;
    kb::mount::MountResult m_result;
};
