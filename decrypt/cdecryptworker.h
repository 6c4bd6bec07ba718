#pragma once
#include "platform/dynamic_library.h"
#include "bitlocker/disk_library.h"
#include "recovery/key_resolution.h"
#include "recovery/library_arguments.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>

// Runs one BitLocker decryption at a time through the decryption library of the program
// (libdisk.so here, disk.dll on Windows). The library is loaded for each run and unloaded after
// it. The worker lives on a thread of its own: a request arrives there as the queued signal
// SignalStartDecrypt, and the library's blocking main runs there. The user-interface thread polls
// the progress and asks for a stop through the public functions below.
//
// Unloading is race-free: the entry points are published and cleared under m_mutexLibrary, and
// the user-interface calls (GetVolumeSize, GetDecryptSize, StopDecrypt) hold it while they call
// into the library, so none of them reaches an entry point after the unload. The library's main
// runs without the lock, so the user interface never waits for a decryption.
class CDecryptWorker : public QObject
{
    Q_OBJECT
public:
    CDecryptWorker();
    ~CDecryptWorker() override;
    CDecryptWorker(const CDecryptWorker&) = delete;
    CDecryptWorker& operator=(const CDecryptWorker&) = delete;

    // True exactly while the library's main is executing.
    bool IsRunning() const;
    // Asks the run in flight to stop: calls the library's stop_run when it is loaded, and
    // remembers the request so that a run whose main has not begun yet never begins (outcome -2).
    // Between runs it does nothing.
    void StopDecrypt();
    // For the owner's shutdown, before it quits the worker's thread: stops the run in flight like
    // StopDecrypt and makes every request still queued end at once without running (outcome -2),
    // so that waiting for the thread does not last a whole decryption.
    void StopForShutdown();
    // Volume size in bytes handed to the next run; 0 = not given.
    void SetVolumeSize(unsigned long long size);
    // Source byte of a metadata copy of the volume, handed to the next StartDecrypt; 0 = none (the
    // library finds the metadata itself). Spares a long second search for a volume whose header is
    // gone, when a scan has already found its metadata.
    void SetMetadataPosition(unsigned long long position);
    // What the next StartDecrypt does with its output: write it whole (the default), continue what
    // a killed run left, or read again the sectors the finished image lacks.
    void SetOutputMode(kb::recovery::OutputMode mode);
    // A key file or folder for the next StartDecrypt instead of its password: kind is
    // StartupKeyFile, RecoveryKeyFile or KeyFolder; an empty path goes back to the password.
    void SetKeySource(kb::recovery::CredentialKind kind, const QString& path);
    // What the last run found out about its key (which key opened the volume, groups repaired,
    // the key file used), its secrets cleared. Read after SignalOnStop.
    kb::recovery::KeyResolution GetLastKeyResolution() const;
    // Keys tried so far by the run in flight before its decryption starts.
    std::size_t GetKeysTried() const { return m_nKeysTried; }
    // The library's counters while it is loaded, else 0.
    unsigned long long GetVolumeSize();
    unsigned long long GetDecryptSize();
    // Outcome of the last run: the library's get_return_value; -1 when the library could not be
    // loaded, -2 when the run was stopped before the library's main began.
    int GetReturnValue() const;
    // Bytes the library had written when the last run ended, and the bytes it was to write (its
    // counters are gone once it is unloaded); the latter is what a refused output lacked room for.
    unsigned long long GetLastRunDecryptSize() const;
    unsigned long long GetLastRunVolumeSize() const;

    bool LoadDll();
    void FreeDll();

    // Full path of the library to load; empty (the default) means libdisk.so beside the program
    // or in its installed private folder. Lets tests load a library of their own.
    void SetLibraryPath(const QString& path);

    // Runs one decryption on the calling thread, as StartDecrypt does, with any kind of
    // credential; returns what the library's main returned (or the worker's own -1 / -2).
    int RunRequest(const kb::recovery::DecryptRequest& request);

signals:
    void SignalOnStart();
    void SignalOnStop();
    void SignalStartDecrypt(const QString& inPath, const QString& outPath, const QString& decryptPassword,
                            unsigned long long Offset = 0);

public slots:
    // decryptPassword is a recovery password; an empty one leaves the volume to its clear key.
    int StartDecrypt(const QString& inPath, const QString& outPath, const QString& decryptPassword,
                     unsigned long long Offset = 0);

private:
    using MainFunction = kb::bitlocker::exports::MainFunction;
    using CounterFunction = kb::bitlocker::exports::CounterFunction;
    using StopRunFunction = kb::bitlocker::exports::StopRunFunction;
    using ReturnValueFunction = kb::bitlocker::exports::ReturnValueFunction;
    using SetVolumeSizeFunction = kb::bitlocker::exports::SetVolumeSizeFunction;

    QString LibraryPath() const;
    // Ends the active request: records its outcome and emits SignalOnStop.
    int FinishRequest(int returnValue);

    MainFunction m_pfnMain = nullptr;
    CounterFunction m_pfnGetSizeofVolume = nullptr;
    CounterFunction m_pfnGetSizeofDecryptData = nullptr;
    StopRunFunction m_pfnStopRun = nullptr;
    ReturnValueFunction m_pfnGetReturnValue = nullptr;
    SetVolumeSizeFunction m_pfnSetVolumeSize = nullptr;
    kb::platform::LibraryHandle m_hDll = nullptr;
    std::atomic<unsigned long long> m_nVolumeSize{0};
    std::atomic<unsigned long long> m_nMetadataPosition{0};
    std::atomic<kb::recovery::OutputMode> m_outputMode{kb::recovery::OutputMode::Whole};
    std::atomic<int> m_nReturnValue{-1};
    std::atomic<unsigned long long> m_nLastRunDecryptSize{0};
    std::atomic<unsigned long long> m_nLastRunVolumeSize{0};
    std::atomic<bool> m_bRunning{false};
    kb::bitlocker::RunProgress m_keyProgress;  // while the key is worked out: its stop request
    std::atomic<std::size_t> m_nKeysTried{0};

    // Guards the seven members above that describe the loaded library, and the three below.
    mutable std::mutex m_mutexLibrary;
    bool m_bRequestActive = false;   // a request is between its SignalOnStart and SignalOnStop
    bool m_bStopRequested = false;   // a stop was asked for during the active request
    bool m_bShuttingDown = false;    // StopForShutdown was called: no request runs any more
    QString m_strLibraryPath;
    kb::recovery::CredentialKind m_keySourceKind = kb::recovery::CredentialKind::RecoveryPassword;
    QString m_strKeySource;  // empty: the password of StartDecrypt
    kb::recovery::KeyResolution m_lastKeyResolution;
};
