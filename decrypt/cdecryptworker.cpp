#include "decrypt/cdecryptworker.h"

#include "platform/installed_files.h"
#include "recovery/decrypt_outcome.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>

using namespace kb::platform;
using kb::recovery::kOutcomeLibraryNotLoaded;
using kb::recovery::kOutcomeStopped;

CDecryptWorker::CDecryptWorker()
{
    // Once the worker has been moved to its own thread, a request emitted on the user-interface
    // thread arrives queued, so requests run one after another on the worker thread.
    connect(this, &CDecryptWorker::SignalStartDecrypt, this, &CDecryptWorker::StartDecrypt);
}

CDecryptWorker::~CDecryptWorker() { FreeDll(); }

bool CDecryptWorker::IsRunning() const { return m_bRunning; }

void CDecryptWorker::StopDecrypt()
{
    std::lock_guard<std::mutex> lock(m_mutexLibrary);
    if (m_bRequestActive) {
        m_bStopRequested = true;
        m_keyProgress.stopRequested = true;
    }
    if (m_pfnStopRun != nullptr)
        m_pfnStopRun();
}

void CDecryptWorker::StopForShutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutexLibrary);
        m_bShuttingDown = true;
    }
    StopDecrypt();
}

void CDecryptWorker::SetVolumeSize(unsigned long long size) { m_nVolumeSize = size; }

void CDecryptWorker::SetMetadataPosition(unsigned long long position) { m_nMetadataPosition = position; }

void CDecryptWorker::SetOutputMode(kb::recovery::OutputMode mode) { m_outputMode = mode; }
void CDecryptWorker::SetKeySource(kb::recovery::CredentialKind kind, const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutexLibrary);
    m_keySourceKind = kind;
    m_strKeySource = path;
}

kb::recovery::KeyResolution CDecryptWorker::GetLastKeyResolution() const
{
    std::lock_guard<std::mutex> lock(m_mutexLibrary);
    return m_lastKeyResolution;
}

unsigned long long CDecryptWorker::GetVolumeSize()
{
    std::lock_guard<std::mutex> lock(m_mutexLibrary);
    return m_pfnGetSizeofVolume != nullptr ? m_pfnGetSizeofVolume() : 0;
}

unsigned long long CDecryptWorker::GetDecryptSize()
{
    std::lock_guard<std::mutex> lock(m_mutexLibrary);
    return m_pfnGetSizeofDecryptData != nullptr ? m_pfnGetSizeofDecryptData() : 0;
}

int CDecryptWorker::GetReturnValue() const { return m_nReturnValue; }

unsigned long long CDecryptWorker::GetLastRunDecryptSize() const { return m_nLastRunDecryptSize; }

unsigned long long CDecryptWorker::GetLastRunVolumeSize() const { return m_nLastRunVolumeSize; }

void CDecryptWorker::SetLibraryPath(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutexLibrary);
    m_strLibraryPath = path;
}

QString CDecryptWorker::LibraryPath() const
{
    std::lock_guard<std::mutex> lock(m_mutexLibrary);
    if (!m_strLibraryPath.isEmpty())
        return m_strLibraryPath;
    return QFile::decodeName(DecryptLibraryPath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()).c_str());
}

// Called on the worker thread only, which is also the only writer of the entry points; the lock
// is taken just to publish them, so the user interface never waits for the loader.
bool CDecryptWorker::LoadDll()
{
    if (m_hDll != nullptr)
        return true;
    const QByteArray path = QFile::encodeName(LibraryPath());
    const LibraryHandle handle = LoadLibraryAt(path.constData());
    if (handle == nullptr)
        return false;
    const auto pfnMain = reinterpret_cast<MainFunction>(ResolveSymbol(handle, kb::bitlocker::exports::kMain));
    const auto pfnGetSizeofVolume = reinterpret_cast<CounterFunction>(ResolveSymbol(handle, kb::bitlocker::exports::kGetSizeofVolume));
    const auto pfnGetSizeofDecryptData =
        reinterpret_cast<CounterFunction>(ResolveSymbol(handle, kb::bitlocker::exports::kGetSizeofDecryptData));
    const auto pfnStopRun = reinterpret_cast<StopRunFunction>(ResolveSymbol(handle, kb::bitlocker::exports::kStopRun));
    const auto pfnGetReturnValue = reinterpret_cast<ReturnValueFunction>(ResolveSymbol(handle, kb::bitlocker::exports::kGetReturnValue));
    const auto pfnSetVolumeSize = reinterpret_cast<SetVolumeSizeFunction>(ResolveSymbol(handle, kb::bitlocker::exports::kSetVolumeSize));
    if (pfnMain == nullptr || pfnGetSizeofVolume == nullptr || pfnGetSizeofDecryptData == nullptr ||
        pfnStopRun == nullptr || pfnGetReturnValue == nullptr || pfnSetVolumeSize == nullptr) {
        // A library lacking any of the six exports is treated like a missing one.
        UnloadLibrary(handle);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutexLibrary);
    m_pfnMain = pfnMain;
    m_pfnGetSizeofVolume = pfnGetSizeofVolume;
    m_pfnGetSizeofDecryptData = pfnGetSizeofDecryptData;
    m_pfnStopRun = pfnStopRun;
    m_pfnGetReturnValue = pfnGetReturnValue;
    m_pfnSetVolumeSize = pfnSetVolumeSize;
    m_hDll = handle;
    return true;
}

// Once the entry points are cleared under the lock, no other thread can reach the library, so it
// is unloaded outside the lock.
void CDecryptWorker::FreeDll()
{
    LibraryHandle handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutexLibrary);
        handle = m_hDll;
        m_pfnMain = nullptr;
        m_pfnGetSizeofVolume = nullptr;
        m_pfnGetSizeofDecryptData = nullptr;
        m_pfnStopRun = nullptr;
        m_pfnGetReturnValue = nullptr;
        m_pfnSetVolumeSize = nullptr;
        m_hDll = nullptr;
    }
    UnloadLibrary(handle);
}

int CDecryptWorker::FinishRequest(int returnValue)
{
    m_nReturnValue = returnValue;
    {
        std::lock_guard<std::mutex> lock(m_mutexLibrary);
        m_bRequestActive = false;
    }
    emit SignalOnStop();
    return returnValue;
}

int CDecryptWorker::StartDecrypt(const QString& inPath, const QString& outPath, const QString& decryptPassword,
                                 unsigned long long Offset)
{
    kb::recovery::DecryptRequest request;
    request.source = inPath.toLocal8Bit().toStdString();
    request.output = outPath.toLocal8Bit().toStdString();
    request.offset = Offset;
    request.metadataPosition = m_nMetadataPosition;
    request.mode = m_outputMode;
    // No key: the volume is to be opened by its clear key.
    request.credential = decryptPassword.isEmpty() ? kb::recovery::CredentialKind::ClearKey
                                                   : kb::recovery::CredentialKind::RecoveryPassword;
    request.secret = decryptPassword.toLocal8Bit().toStdString();
    {
        std::lock_guard<std::mutex> lock(m_mutexLibrary);
        if (!m_strKeySource.isEmpty()) {
            request.credential = m_keySourceKind;
            request.keyPath = QFile::encodeName(m_strKeySource).toStdString();
            request.secret.clear();
        }
    }
    return RunRequest(request);
}

int CDecryptWorker::RunRequest(const kb::recovery::DecryptRequest& request)
{
    emit SignalOnStart();
    m_nReturnValue = kOutcomeLibraryNotLoaded;
    bool busy = false;
    {
        // Queued requests never overlap; a direct call from another thread during a request can.
        std::lock_guard<std::mutex> lock(m_mutexLibrary);
        busy = m_bRequestActive;
        if (!busy) {
            m_bRequestActive = true;
            m_bStopRequested = m_bShuttingDown;
            m_keyProgress.Reset();
            m_keyProgress.stopRequested = m_bShuttingDown;
            m_lastKeyResolution = {};
        }
    }
    if (busy) {
        // Not FinishRequest: the request in flight is not this one's to end.
        emit SignalOnStop();
        return kOutcomeLibraryNotLoaded;
    }
    m_nLastRunDecryptSize = 0;
    m_nLastRunVolumeSize = 0;
    m_nKeysTried = 0;
    // The key is worked out before the library is loaded: a mistyped recovery password repaired,
    // a key file or folder read, the clear key noticed. The user hears what opened the volume.
    kb::recovery::KeyResolution resolution = kb::recovery::ResolveKey(request, m_keyProgress, &m_nKeysTried);
    const kb::recovery::DecryptRequest resolved = resolution.request;
    resolution.request.secret.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutexLibrary);
        m_lastKeyResolution = resolution;
    }
    if (resolution.result != 0)
        return FinishRequest(resolution.result);
    if (!LoadDll())
        return FinishRequest(kOutcomeLibraryNotLoaded);

    kb::recovery::LibraryArguments arguments(resolved);
    m_pfnSetVolumeSize(m_nVolumeSize);
    bool stoppedBeforeMain = false;
    {
        std::lock_guard<std::mutex> lock(m_mutexLibrary);
        stoppedBeforeMain = m_bStopRequested;
        m_bRunning = !stoppedBeforeMain;
    }
    if (stoppedBeforeMain) {
        FreeDll();
        return FinishRequest(kOutcomeStopped);
    }
    qDebug("DecryptStart");
    const int result = m_pfnMain(arguments.Argc(), arguments.Argv());
    m_bRunning = false;
    const int returnValue = m_pfnGetReturnValue();
    m_nLastRunDecryptSize = m_pfnGetSizeofDecryptData();
    m_nLastRunVolumeSize = m_pfnGetSizeofVolume();
    FreeDll();
    FinishRequest(returnValue);
    return result;
}
