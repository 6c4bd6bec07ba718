#include "dialogs/volume_browser.h"

#include <QtConcurrent/QtConcurrentRun>

CVolumeBrowser::CVolumeBrowser(QObject* parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<kb::mount::MountResult>::finished, this, [this] {
        m_result = m_watcher.result();
        emit SignalMountEnded();
    });
}

CVolumeBrowser::~CVolumeBrowser() { Unmount(true); }

void CVolumeBrowser::Mount(const kb::recovery::DecryptRequest& request)
{
    if (IsBusy() || IsMounted())
        return;
    m_mount = std::make_unique<kb::mount::VolumeMount>();
    kb::mount::MountRequest mountRequest;
    mountRequest.volume = request;  // no mount point: a private folder of its own
    kb::mount::VolumeMount* mount = m_mount.get();
    m_watcher.setFuture(QtConcurrent::run([mount, mountRequest] { return mount->Mount(mountRequest); }));
}

kb::recovery::MountOutcome CVolumeBrowser::Unmount(bool force)
{
    if (IsBusy()) {
        m_mount->Stop();
        m_watcher.waitForFinished();
    }
    if (!m_mount)
        return kb::recovery::MountOutcome::Unmounted;
    const kb::recovery::MountOutcome outcome = m_mount->Unmount(force);
    if (outcome == kb::recovery::MountOutcome::Unmounted)
        m_mount.reset();
    return outcome;
}

QString CVolumeBrowser::MountPoint() const
{
    return IsMounted() ? QString::fromLocal8Bit(m_mount->MountPoint().c_str()) : QString();
}

QString CVolumeBrowser::FileSystemName() const
{
    return IsMounted() ? QString::fromStdString(kb::mount::DisplayName(m_mount->FileSystem())) : QString();
}
