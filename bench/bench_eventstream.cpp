// Processor cost of the event stream in the main window when every event is read: the stand-in
// daemon streams a steady rate (default 1,000 events a second) for its configured folders and
// devices; the real event poller reads it often enough that nothing falls out of the daemon's
// buffer, and the payloads reach the real activity tracker, folder and device lists of an open
// main window. Prints the main thread's and the process's share of one core over the window.
// Build with -DTAVRIN_BUILD_BENCH=ON.
//   bench_eventstream [events per second] [seconds] [folders]
#include "base/App.h"
#include "base/StartupHooks.h"
#include "config/client/Configuration.h"
#include "daemonclient/Events.h"
#include "base/ObserverInterface.h"
#include "events/EventItem.h"
#include "support/TestDeviceIDs.h"
#include "support/DaemonClientTestEnv.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "ui/activity/ActivityInstall.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/ListView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace tavrin;

namespace {

// The caller picks the clock: the thread clock covers the calling thread alone, the process clock
// all threads together. Readings of the two must not be mixed in one difference.
double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Counts what the stream hands its observers, and the ids it skipped.
class StreamCounter : public ObserverInterface {
public:
    qint64 events = 0;
    qint64 missed = 0;
    // 0 means that no event has been seen yet, so the first event sets the position and counts
    // nothing as missed.
    qint64 lastID = 0;
    void Update(const QVariantMap& payload) override
    {
        for (const EventItemPtr& event : EventItem::FromPayload(payload)) {
            if (!event)
                continue;
            ++events;
            // Ids are expected to rise by one. After 10, an event 14 adds 14 - 10 - 1 = 3 for the
            // ids 11, 12 and 13. An id that is not higher adds nothing, but still becomes the new
            // position.
            if (lastID > 0 && event->id > lastID + 1)
                missed += event->id - lastID - 1;
            lastID = event->id;
        }
    }
};

// Waits without blocking the thread: the condition is tested about every 20 ms, and in between the
// event loop runs timers, network replies and window updates. A condition that already holds
// returns true at once. False means the time ran out, which is noticed up to about one 20 ms step
// late.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Read from the application and not from argv, so Qt's own options are already taken out and
    // the positions below hold. Text that is not a number reads as 0.
    const QStringList args = app.arguments();
    const int rate = args.size() > 1 ? args.at(1).toInt() : 1000;
    const int seconds = args.size() > 2 ? args.at(2).toInt() : 20;
    const int folderCount = args.size() > 3 ? args.at(3).toInt() : 20;
    TestHome home;

    StandinDaemon daemon;
    // Given before start(), as an argument for the daemon's launch.
    daemon.setExtraArguments({QStringLiteral("--event-rate"), QString::number(rate)});
    if (!daemon.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(daemon.errorString()));
        return 1;
    }
    QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
    // The devices already configured are kept and the peers added to them, whereas the folder list
    // is replaced below. The folder rows can then be checked against folderCount.
    QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    QStringList peers;
    for (int i = 0; i < 5; ++i) {
        const QString id = TestDeviceIDs::Numbered(QStringLiteral("PEER"), i);
        peers << id;
        devices.append(QJsonObject{{QStringLiteral("deviceID"), id}, {QStringLiteral("name"), QStringLiteral("Peer %1").arg(i + 1)},
                                   {QStringLiteral("addresses"), QJsonArray{QStringLiteral("dynamic")}}});
    }
    config.insert(QStringLiteral("devices"), devices);
    QJsonArray folders;
    for (int i = 0; i < folderCount; ++i) {
        const QString path = home.path() + QStringLiteral("/Folder %1").arg(i + 1);
        // The directory is made before the configuration naming it is posted, so each folder's
        // path exists by then.
        QDir().mkpath(path);
        folders.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("load-%1").arg(i + 1)},
                                   {QStringLiteral("label"), QStringLiteral("Folder %1").arg(i + 1)},
                                   {QStringLiteral("path"), path},
                                   {QStringLiteral("type"), QStringLiteral("sendreceive")},
                                   {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), daemon.myID()}},
                                                                          QJsonObject{{QStringLiteral("deviceID"), peers.at(i % peers.size())}}}}});
    }
    config.insert(QStringLiteral("folders"), folders);
    if (daemon.post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status != 200) {
        std::fprintf(stderr, "stand-in refused the configuration\n");
        return 1;
    }

    DaemonClientTestEnv::ResetAll();
    DaemonClientTestEnv::Connect(daemon);
    App::config = Configuration::GetInstance();
    InstallActivityHooks(App::Hooks());
    MainWindow::InstallStartupHooks(App::Hooks());
    ActivityTracker::GetInstance();
    MainWindow* window = MainWindow::GetInstance();
    window->show();
    // The measurement must not begin on a half-filled window, so this waits until the list has one
    // row for each configured folder.
    if (!waitUntil([window, folderCount] { return window->FoldersListbox->RowCount() == folderCount; }, 10000)) {
        std::fprintf(stderr, "the folder list did not fill\n");
        return 1;
    }

    StreamCounter counter;
    Events::GetInstance()->RegisterObserver(&counter);
    // Often enough that the daemon's buffer of 1,000 events never overflows between two reads.
    QTimer poll;
    // At 1,000 events a second each read brings about 200, a fifth of the buffer. A rate near
    // 5,000 would fill it within one interval, and the missed count would begin to show it.
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [] { Events::GetInstance()->Check(); });
    poll.start();
    // Settle: the first answer is the whole buffer.
    waitUntil([&counter] { return counter.events > 0; }, 5000);
    // The condition never holds, so this is a plain pause of one second in which polling and
    // drawing go on.
    waitUntil([] { return false; }, 1000);

    // The counters have been running since the observer was registered. These starting values are
    // subtracted later, so the first full buffer and the settling stay out of the result.
    const qint64 events0 = counter.events;
    const qint64 missed0 = counter.missed;
    const double thread0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    // The measured work happens inside this wait: the timer's polls and the window's updates run
    // on this thread from the event loops that waitUntil starts.
    waitUntil([] { return false; }, seconds * 1000);
    // The time really spent is the divisor for the rates, because the wait can overrun the seconds
    // asked for.
    const double elapsedMs = double(wall.elapsed());
    const double threadMs = cpuMs(CLOCK_THREAD_CPUTIME_ID) - thread0;
    const double processMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const qint64 events = counter.events - events0;

    std::printf("stream %d events/s, %d folders, %.1f s: read %lld events (%.0f/s), missed %lld\n", rate, folderCount,
                elapsedMs / 1000, static_cast<long long>(events), events * 1000.0 / elapsedMs,
                static_cast<long long>(counter.missed - missed0));
    // With 500 ms of thread time over 20,000 ms and 20,000 events this prints 2.50% and 25.0 us
    // per event. The process figure can pass 100% when several threads are busy. With no events
    // the last figure is 0.0 and not a division by zero.
    std::printf("main thread %.2f%% of one core, process %.2f%%, %.1f us of main thread per event\n",
                100.0 * threadMs / elapsedMs, 100.0 * processMs / elapsedMs, events > 0 ? 1000.0 * threadMs / events : 0.0);

    // Polling stops first, so no further Check() is started during the teardown. The counter is
    // then taken off the poller, which holds its address, before the window, the hooks and the
    // tracker are reset.
    poll.stop();
    Events::GetInstance()->RemoveObserver(&counter);
    MainWindow::ResetForTests();
    MainWindowHooks::ResetForTests();
    ActivityTracker::ResetForTests();
    App::config = nullptr;
    DaemonClientTestEnv::ResetAll();
    return 0;
}
