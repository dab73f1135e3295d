// The window's answer time and the memory while the event stream brings huge answers: the stand-in
// daemon answers the event poll with answers of the given size (events of ordinary size, ids
// running on), the real event poller reads them and the payloads reach the activity tracker and
// an open main window. A 10 ms timer on the GUI thread measures the longest the event loop was
// held; the resident memory is sampled on each tick.
// Build with -DTAVRIN_BUILD_BENCH=ON.
//   bench_hugeanswer [megabytes per answer] [answers]
#include "base/App.h"
#include "base/ObserverInterface.h"
#include "config/client/Configuration.h"
#include "daemonclient/Events.h"
#include "events/EventItem.h"
#include "support/DaemonClientTestEnv.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "ui/activity/ActivityInstall.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace tavrin;

namespace {

qint64 residentKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// The main thread's processor time: on a busy machine a hold's wall time counts the waits for a core too.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class Counter : public ObserverInterface {
public:
    qint64 events = 0;
    qint64 batches = 0;
    void Update(const QVariantMap& payload) override
    {
        events += EventItem::FromPayload(payload).size();
        ++batches;
    }
};

// Events of the stand-in's usual shapes, ids from firstID on, to at least megabytes.
QByteArray HugeAnswer(qint64 firstID, int megabytes, qint64* nextID)
{
    const qsizetype target = qsizetype(megabytes) * 1024 * 1024;
    QByteArray body;
    body.reserve(target + 4096);
    body += '[';
    qint64 id = firstID;
    while (body.size() < target) {
        if (id > firstID)
            body += ',';
        body += R"({"id":)" + QByteArray::number(id) + R"(,"globalID":)" + QByteArray::number(id)
                + R"(,"time":"2024-03-01T10:00:00.123456789+01:00","type":"ItemStarted","data":{"folder":"default","item":"Documents/report )"
                + QByteArray::number(id) + R"(.txt","type":"file","action":"update"}})";
        ++id;
    }
    body += ']';
    *nextID = id;
    return body;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int megabytes = args.size() > 1 ? args.at(1).toInt() : 50;
    const int answers = args.size() > 2 ? args.at(2).toInt() : 5;
    TestHome home;

    StandinDaemon daemon;
    if (!daemon.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(daemon.errorString()));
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
    Counter counter;
    Events* events = Events::GetInstance();
    events->RegisterObserver(&counter);
    {
        QEventLoop settle;
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
    }

    QElapsedTimer tick;
    qint64 longestMs = 0;
    double longestCpuMs = 0;
    double cpuAtTick = 0;
    qint64 peakKb = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QElapsedTimer sincePoll;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = tick.restart();
        const double cpu = ThreadCpuMs();
        longestCpuMs = qMax(longestCpuMs, cpu - cpuAtTick);
        cpuAtTick = cpu;
        if (gap > 100 && qEnvironmentVariableIsSet("BENCH_GAPS"))
            std::printf("  held %lld ms, until %lld ms after the poll\n", static_cast<long long>(gap),
                        static_cast<long long>(sincePoll.elapsed()));
        longestMs = qMax(longestMs, gap);
        peakKb = qMax(peakKb, residentKb("VmRSS:"));
    });
    const qint64 before = residentKb("VmRSS:");
    qint64 nextID = events->lastID() + 1;
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < answers; ++i) {
        // The body is built and handed to the stand-in before the window is watched, and freed.
        {
            const QByteArray body = HugeAnswer(nextID, megabytes, &nextID);
            daemon.script(QStringLiteral("/rest/events"), StandinDaemon::Answer::withBody(body));
        }
        tick.start();
        cpuAtTick = ThreadCpuMs();
        sincePoll.start();
        ticker.start();
        events->Check();
        QEventLoop loop;
        QTimer done;
        done.setInterval(5);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (events->state() == States::Idle)
                loop.quit();
        });
        done.start();
        loop.exec();
        if (qEnvironmentVariableIsSet("BENCH_GAPS"))
            std::printf("  answer handled %lld ms after the poll\n", static_cast<long long>(sincePoll.elapsed()));
        longestMs = qMax(longestMs, tick.restart());
        longestCpuMs = qMax(longestCpuMs, ThreadCpuMs() - cpuAtTick);
        peakKb = qMax(peakKb, residentKb("VmRSS:"));
        ticker.stop();
    }
    std::printf("%d answers of %d MB: %.1f s, %lld events in %lld batches, position %lld\n", answers, megabytes,
                double(wall.elapsed()) / 1000, static_cast<long long>(counter.events),
                static_cast<long long>(counter.batches), static_cast<long long>(events->lastID()));
    std::printf("longest hold of the event loop %lld ms (%.0f ms of the main thread's processor time); resident memory %lld MB before, %lld MB at most, %lld MB after\n",
                static_cast<long long>(longestMs), longestCpuMs, static_cast<long long>(before / 1024),
                static_cast<long long>(peakKb / 1024), static_cast<long long>(residentKb("VmRSS:") / 1024));

    events->RemoveObserver(&counter);
    MainWindow::ResetForTests();
    MainWindowHooks::ResetForTests();
    ActivityTracker::ResetForTests();
    App::config = nullptr;
    DaemonClientTestEnv::ResetAll();
    return 0;
}
