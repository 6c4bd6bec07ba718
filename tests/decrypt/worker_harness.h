#pragma once
#include "decrypt/cdecryptworker.h"

#include <QObject>
#include <QStringList>
#include <QThread>

// A decryption worker on a thread of its own, as the main window runs it.
class WorkerOnThread
{
public:
    WorkerOnThread()
    {
        worker->moveToThread(&thread);
        thread.start();
    }
    ~WorkerOnThread()
    {
        worker->StopForShutdown();
        thread.quit();
        thread.wait();
        delete worker;
    }
    WorkerOnThread(const WorkerOnThread&) = delete;
    WorkerOnThread& operator=(const WorkerOnThread&) = delete;

    CDecryptWorker* const worker = new CDecryptWorker;
    QThread thread;
};

// Records the worker's start and stop signals on the test thread, in the order they arrive.
class SignalLog
{
public:
    explicit SignalLog(CDecryptWorker* worker)
    {
        QObject::connect(worker, &CDecryptWorker::SignalOnStart, &m_receiver, [this] { events << "start"; },
                         Qt::QueuedConnection);
        QObject::connect(worker, &CDecryptWorker::SignalOnStop, &m_receiver, [this] { events << "stop"; },
                         Qt::QueuedConnection);
    }
    int Stops() const { return events.count("stop"); }

    QStringList events;

private:
    QObject m_receiver;
};

// The test decryption libraries are built next to the test programs.
inline QString FakeLibraryPath(const QString& fileName) { return QStringLiteral(KB_FAKE_LIBRARY_DIR "/") + fileName; }
