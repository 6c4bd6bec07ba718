// The decryption worker against test libraries that record what they are given and let the test
// decide when they return.
#include "decrypt/cdecryptworker.h"
#include "fake_library_control.h"
#include "worker_harness.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <vector>

namespace {

// Generous guard for waits on the worker thread; never a measurement.
constexpr int kGuardMs = 60000;

// Tests of CDecryptWorker against fake decryption libraries whose FakeLibraryControl records every
// call and can hold main or set_volume_size until the test sets release. Most tests run the worker
// on its own thread through WorkerOnThread. They emit SignalStartDecrypt, wait under a guard
// timeout until SignalLog has counted the expected stops, and then read from Control() the
// argument vectors main got, the load and unload counts and the stop calls. The order checked is:
// the library is loaded for each run, set_volume_size comes before main, and polling and stops
// reach the library only while it is loaded.
const char* const kKey = "123456-234567-345678-456789-567890-678901-789012-890123";

// Turns the expected QByteArray list into std::string values so it can be compared with the argv
// the fake main recorded.
std::vector<std::string> Strings(const QList<QByteArray>& bytes)
{
    std::vector<std::string> out;
    for (const QByteArray& b : bytes)
        out.push_back(b.toStdString());
    return out;
}

// Puts the previous locale codec back when a test changed it.
class LocaleCodecScope
{
public:
    // Saves the current locale codec before replacing it, so the destructor can put back exactly
    // what was there and later rows start from the same codec.
    explicit LocaleCodecScope(const QByteArray& codecName) : m_previous(QTextCodec::codecForLocale())
    {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(codecName));
    }
    ~LocaleCodecScope() { QTextCodec::setCodecForLocale(m_previous); }

private:
    QTextCodec* m_previous;
};

}  // namespace

// QtTest runs the private slots in declaration order, with init before and cleanup after each one,
// so each test gets a new FakeLibrarySession.
class DecryptWorkerTests : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_session = std::make_unique<FakeLibrarySession>(); }
    void cleanup() { m_session.reset(); }

    void argumentVector_data();
    void argumentVector();
    void unusableLibrary_data();
    void unusableLibrary();
    void resultOfMainAndOutcome();
    void volumeSizeReachesTheLibraryBeforeMain();
    void backToBackRequests();
    void directCallDuringARunIsRefused();
    void countersAndStopOnlyWhileLoaded();
    void stopBeforeMainBeginsSkipsMain();
    void shutdownStopsTheRunAndRefusesQueuedRequests();
    void noCallReachesTheLibraryAfterUnload();

private:
    FakeLibraryControl& Control() { return m_session->control; }
    std::unique_ptr<FakeLibrarySession> m_session;
};

// Each row gives the locale codec, the request and the exact argv main must get: "disk", "-V", the
// source, "-o", the offset in decimal, "-p" joined to the password, then the output. Paths and
// password are encoded with the locale codec.
void DecryptWorkerTests::argumentVector_data()
{
    QTest::addColumn<QByteArray>("localCodec");
    QTest::addColumn<QString>("inPath");
    QTest::addColumn<QString>("outPath");
    QTest::addColumn<QString>("password");
    QTest::addColumn<unsigned long long>("offset");
    QTest::addColumn<QList<QByteArray>>("expected");

    QTest::newRow("second disk at 1 MiB") << QByteArray("UTF-8") << "\\\\.\\PHYSICALDRIVE1" << "/tmp/out.img"
                                          << kKey << 1048576ULL
                                          << QList<QByteArray>{"disk", "-V", "\\\\.\\PHYSICALDRIVE1", "-o", "1048576",
                                                               QByteArray("-p") + kKey, "/tmp/out.img"};
    QTest::newRow("image at offset 0") << QByteArray("UTF-8") << "/images/volume.img" << "/tmp/out.img" << "1-2"
                                       << 0ULL
                                       << QList<QByteArray>{"disk", "-V", "/images/volume.img", "-o", "0", "-p1-2",
                                                            "/tmp/out.img"};
    // 5000000000 × 512 = 2560000000000, beyond 32 bits; the expected text shows the offset is
    // passed without truncation.
    QTest::newRow("offset beyond 32 bits") << QByteArray("UTF-8") << "\\\\.\\PHYSICALDRIVE0" << "/o.img" << kKey
                                           << 5000000000ULL * 512
                                           << QList<QByteArray>{"disk", "-V", "\\\\.\\PHYSICALDRIVE0", "-o",
                                                                "2560000000000", QByteArray("-p") + kKey, "/o.img"};
    // The spaces around the password are passed through as typed, and "-p" is joined to them with
    // no separator.
    QTest::newRow("blanks kept as typed") << QByteArray("UTF-8") << "/my images/v.img" << "/out dir/o.img"
                                          << " 1-2-3-4-5-6-7-8 " << 512ULL
                                          << QList<QByteArray>{"disk", "-V", "/my images/v.img", "-o", "512",
                                                               "-p 1-2-3-4-5-6-7-8 ", "/out dir/o.img"};
    // With an empty password no "-p" argument is passed at all, so argc is one smaller.
    QTest::newRow("no key: left to the clear key") << QByteArray("UTF-8") << "/images/volume.img" << "/tmp/out.img"
                                                   << "" << 0ULL
                                                   << QList<QByteArray>{"disk", "-V", "/images/volume.img", "-o", "0",
                                                                        "/tmp/out.img"};
    // The local 8-bit encoding, not UTF-8: GB18030 as on a Chinese Windows.
    QTest::newRow("non-ASCII in GB18030") << QByteArray("GB18030") << QString::fromUtf8("/镜像/卷.img")
                                          << QString::fromUtf8("/导出/输出.img") << QString::fromUtf8("密钥") << 0ULL
                                          << QList<QByteArray>{"disk", "-V", QByteArray::fromHex("2fbeb5cff12fbeed2e696d67"),
                                                               "-o", "0", QByteArray::fromHex("2d70c3dcd4bf"),
                                                               QByteArray::fromHex("2fb5bcb3f62fcae4b3f62e696d67")};
    // The same strings as the row above, under a UTF-8 locale, give different bytes, showing that
    // the encoding follows the locale codec and not the source text.
    QTest::newRow("non-ASCII in UTF-8") << QByteArray("UTF-8") << QString::fromUtf8("/镜像/卷.img")
                                        << QString::fromUtf8("/导出/输出.img") << QString::fromUtf8("密钥") << 0ULL
                                        << QList<QByteArray>{"disk", "-V", QByteArray::fromHex("2fe9959ce5838f2fe58db72e696d67"),
                                                             "-o", "0", QByteArray::fromHex("2d70e5af86e992a5"),
                                                             QByteArray::fromHex("2fe5afbce587ba2fe8be93e587ba2e696d67")};
}

// Also shows that, with no path set, the worker loads libdisk.so beside the program.
void DecryptWorkerTests::argumentVector()
{
    QFETCH(QByteArray, localCodec);
    QFETCH(QString, inPath);
    QFETCH(QString, outPath);
    QFETCH(QString, password);
    QFETCH(unsigned long long, offset);
    QFETCH(QList<QByteArray>, expected);

    // Set before the request is emitted, so the worker converts the strings under this codec.
    LocaleCodecScope codec(localCodec);
    WorkerOnThread w;
    SignalLog log(w.worker);
    emit w.worker->SignalStartDecrypt(inPath, outPath, password, offset);
    QTRY_COMPARE_WITH_TIMEOUT(log.Stops(), 1, kGuardMs);

    const auto calls = Control().MainCalls();
    QCOMPARE(calls.size(), size_t(1));
    QCOMPARE(calls[0].argc, expected.size());
    QVERIFY(calls[0].argv == Strings(expected));
    // main gets an argv whose entry after the last argument is null, as a C main expects.
    QVERIFY(calls[0].nullTerminated);
    // Zero because this test never calls SetVolumeSize.
    QCOMPARE(calls[0].volumeSize, 0ULL);
    QCOMPARE(w.worker->GetReturnValue(), 0);
}

void DecryptWorkerTests::unusableLibrary_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("expectedLoads");

    // A library that cannot be found never counts as loaded. A library lacking one of the listed
    // entry points loads once and is unloaded again.
    QTest::newRow("no library") << FakeLibraryPath("libnothing-here.so") << 0;
    // An empty path makes the test write a text file named libdisk.so in a temporary folder.
    QTest::newRow("not a library") << QString() << 0;  // a text file, written by the test
    for (const char* missing :
         {"main", "get_sizeof_volume", "get_sizeof_decrypt_data", "stop_run", "get_return_value", "set_volume_size"})
        QTest::addRow("without %s", missing) << FakeLibraryPath(QStringLiteral("libkb_fake_disk_without_%1.so").arg(missing))
                                             << 1;
}

void DecryptWorkerTests::unusableLibrary()
{
    QFETCH(QString, path);
    QFETCH(int, expectedLoads);
    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath("libdisk.so");
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not an ELF file\n");
    }

    WorkerOnThread w;
    w.worker->SetLibraryPath(path);
    SignalLog log(w.worker);
    emit w.worker->SignalStartDecrypt("/in.img", "/out.img", kKey, 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.Stops(), 1, kGuardMs);

    // An unusable library still gives exactly one start and one stop, with result -1 and main
    // never called.
    QCOMPARE(log.events, QStringList({"start", "stop"}));
    QCOMPARE(w.worker->GetReturnValue(), -1);
    QVERIFY(!w.worker->IsRunning());
    QVERIFY(Control().MainCalls().empty());
    QCOMPARE(Control().loads.load(), expectedLoads);
    // Unloads match loads, so a library that loaded but lacked an entry point is not left loaded.
    QCOMPARE(Control().unloads.load(), expectedLoads);
}

// Called directly, as on the worker's own thread: the result is main's, the outcome the
// library's get_return_value.
void DecryptWorkerTests::resultOfMainAndOutcome()
{
    CDecryptWorker worker;
    Control().mainResult = 3;
    Control().returnValue = 7;
    // A direct call returns main's own result (3), while GetReturnValue gives the library's
    // outcome (7).
    QCOMPARE(worker.StartDecrypt("/in.img", "/out.img", kKey, 0), 3);
    QCOMPARE(worker.GetReturnValue(), 7);

    worker.SetLibraryPath(FakeLibraryPath("libnothing-here.so"));
    // After a failed load both values are -1, so the earlier outcome of 7 is not kept.
    QCOMPARE(worker.StartDecrypt("/in.img", "/out.img", kKey, 0), -1);
    QCOMPARE(worker.GetReturnValue(), -1);
}

void DecryptWorkerTests::volumeSizeReachesTheLibraryBeforeMain()
{
    WorkerOnThread w;
    SignalLog log(w.worker);
    // Set before the request, so the recorded volumeSize of main's call shows that set_volume_size
    // reached the library before main.
    w.worker->SetVolumeSize(123ULL * 512);
    emit w.worker->SignalStartDecrypt("/in.img", "/out.img", kKey, 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.Stops(), 1, kGuardMs);
    const auto calls = Control().MainCalls();
    QCOMPARE(calls.size(), size_t(1));
    QCOMPARE(calls[0].volumeSize, 123ULL * 512);
}

void DecryptWorkerTests::backToBackRequests()
{
    WorkerOnThread w;
    SignalLog log(w.worker);
    emit w.worker->SignalStartDecrypt("/first.img", "/out1.img", kKey, 0);
    // Both requests are queued on the worker thread. The alternating events show the second run
    // starts only after the first has stopped.
    emit w.worker->SignalStartDecrypt("/second.img", "/out2.img", kKey, 512);
    QTRY_COMPARE_WITH_TIMEOUT(log.Stops(), 2, kGuardMs);

    QCOMPARE(log.events, QStringList({"start", "stop", "start", "stop"}));
    const auto calls = Control().MainCalls();
    QCOMPARE(calls.size(), size_t(2));
    // In the argv layout above, index 2 is the source and index 4 the offset.
    QCOMPARE(calls[0].argv[2], std::string("/first.img"));
    QCOMPARE(calls[1].argv[2], std::string("/second.img"));
    QCOMPARE(calls[1].argv[4], std::string("512"));
    // Loaded for each run and really unloaded after it.
    QCOMPARE(Control().loads.load(), 2);
    QCOMPARE(Control().unloads.load(), 2);
}

// Only a direct call from another thread can overlap a run; it must leave that run and its
// loaded library alone.
void DecryptWorkerTests::directCallDuringARunIsRefused()
{
    WorkerOnThread w;
    SignalLog log(w.worker);
    // Holds the fake main until release is set, so the run is still inside main when the direct
    // call comes.
    Control().holdInMain = true;
    emit w.worker->SignalStartDecrypt("/first.img", "/out1.img", kKey, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Control().inMain, kGuardMs);

    // The refused call returns -1 at once without unloading the running library. Its own start and
    // stop signals fall inside the first run, which gives the event order checked below.
    QCOMPARE(w.worker->StartDecrypt("/second.img", "/out2.img", kKey, 0), -1);
    QVERIFY(w.worker->IsRunning());
    QCOMPARE(Control().unloads.load(), 0);

    Control().release = true;
    QTRY_COMPARE_WITH_TIMEOUT(log.Stops(), 2, kGuardMs);
    QCOMPARE(log.events, QStringList({"start", "start", "stop", "stop"}));
    QCOMPARE(Control().MainCalls().size(), size_t(1));
    // The result is the first run's 0, not the refused call's -1.
    QCOMPARE(w.worker->GetReturnValue(), 0);
    QCOMPARE(Control().unloads.load(), 1);
}

void DecryptWorkerTests::countersAndStopOnlyWhileLoaded()
{
    WorkerOnThread w;
    SignalLog log(w.worker);
    Control().volumeBytes = 4096;
    Control().doneBytes = 1024;
    Control().holdInMain = true;

    // Before any run the counters read 0 and StopDecrypt does not reach the library, although the
    // fake holds nonzero values.
    QCOMPARE(w.worker->GetVolumeSize(), 0ULL);
    QCOMPARE(w.worker->GetDecryptSize(), 0ULL);
    w.worker->StopDecrypt();
    QCOMPARE(Control().stopCalls.load(), 0);

    emit w.worker->SignalStartDecrypt("/in.img", "/out.img", kKey, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Control().inMain, kGuardMs);
    QVERIFY(w.worker->IsRunning());
    QCOMPARE(w.worker->GetVolumeSize(), 4096ULL);
    QCOMPARE(w.worker->GetDecryptSize(), 1024ULL);

    w.worker->StopDecrypt();
    QTRY_COMPARE_WITH_TIMEOUT(log.Stops(), 1, kGuardMs);
    QCOMPARE(Control().stopCalls.load(), 1);
    // A run stopped through StopDecrypt reports -2.
    QCOMPARE(w.worker->GetReturnValue(), -2);
    QVERIFY(!w.worker->IsRunning());

    // After the run has unloaded the library, the counters are 0 again and a further stop is not
    // passed on.
    QCOMPARE(w.worker->GetVolumeSize(), 0ULL);
    QCOMPARE(w.worker->GetDecryptSize(), 0ULL);
    w.worker->StopDecrypt();
    QCOMPARE(Control().stopCalls.load(), 1);

    // The stop belonged to that run only: the next one completes.
    Control().holdInMain = false;
    emit w.worker->SignalStartDecrypt("/in.img", "/out.img", kKey, 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.Stops(), 2, kGuardMs);
    QCOMPARE(w.worker->GetReturnValue(), 0);
    QCOMPARE(Control().MainCalls().size(), size_t(2));
}

// A stop that arrives while the library is loaded but main has not begun (IsRunning still false)
// must not be lost: main is never called and the run reports a stop.
void DecryptWorkerTests::stopBeforeMainBeginsSkipsMain()
{
    WorkerOnThread w;
    SignalLog log(w.worker);
    // Holds the run inside set_volume_size: the library is loaded, but main has not begun.
    Control().holdInSetVolumeSize = true;
    emit w.worker->SignalStartDecrypt("/in.img", "/out.img", kKey, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Control().inSetVolumeSize, kGuardMs);
    QVERIFY(!w.worker->IsRunning());

    w.worker->StopDecrypt();
    Control().release = true;
    QTRY_COMPARE_WITH_TIMEOUT(log.Stops(), 1, kGuardMs);

    QVERIFY(Control().MainCalls().empty());
    QCOMPARE(w.worker->GetReturnValue(), -2);
    QCOMPARE(Control().unloads.load(), 1);
}

void DecryptWorkerTests::shutdownStopsTheRunAndRefusesQueuedRequests()
{
    WorkerOnThread w;
    SignalLog log(w.worker);
    Control().holdInMain = true;
    emit w.worker->SignalStartDecrypt("/first.img", "/out1.img", kKey, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Control().inMain, kGuardMs);
    // Queued while the first run is held in main; shutdown must stop that run and then refuse this
    // one.
    emit w.worker->SignalStartDecrypt("/second.img", "/out2.img", kKey, 0);

    w.worker->StopForShutdown();
    QTRY_COMPARE_WITH_TIMEOUT(log.Stops(), 2, kGuardMs);

    // The refused request still gives a start and a stop, but main is called only once.
    QCOMPARE(log.events, QStringList({"start", "stop", "start", "stop"}));
    QCOMPARE(Control().MainCalls().size(), size_t(1));
    QCOMPARE(w.worker->GetReturnValue(), -2);
}

// The user interface polls and stops while runs load and unload the library on the worker
// thread. A call through an entry point of an unloaded library would crash here, and
// ThreadSanitizer reports any unguarded access to the entry points.
void DecryptWorkerTests::noCallReachesTheLibraryAfterUnload()
{
    // Queues 200 runs while this thread keeps polling and stopping, so the calls below overlap
    // loads and unloads on the worker thread.
    constexpr int kRuns = 200;
    WorkerOnThread w;
    SignalLog log(w.worker);
    Control().volumeBytes = 100;
    for (int i = 0; i < kRuns; ++i)
        emit w.worker->SignalStartDecrypt("/in.img", "/out.img", kKey, 0);
    while (log.Stops() < kRuns) {
        const unsigned long long volume = w.worker->GetVolumeSize();
        // The volume size read is either 0, when no library is loaded, or the fake's 100, never
        // another value.
        QVERIFY2(volume == 0 || volume == 100, qPrintable(QString::number(volume)));
        w.worker->GetDecryptSize();
        w.worker->StopDecrypt();
        w.worker->IsRunning();
        // The loop processes this thread's events on each pass and ends only when the log has
        // counted a stop for every run.
        QCoreApplication::processEvents();
    }
    // Every run loaded and unloaded the library once, even when a stop from the loop cut it short.
    QCOMPARE(Control().loads.load(), kRuns);
    QCOMPARE(Control().unloads.load(), kRuns);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(DecryptWorkerTests)
#include "decrypt_worker_tests.moc"
