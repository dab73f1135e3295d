// Processor cost of one daemon request on each request path: the same GETs of the stand-in
// daemon's status, connections and event stream, one at a time, through the network access
// manager and through the daemon request path. Prints the process's processor time per request
// (all threads) for each. Run it under `strace -f -c -e trace=read,recvfrom` to count reads.
// Instructions per request, without the warm-up (first connection, library set-up):
//   valgrind --tool=callgrind --collect-atstart=no "--toggle-collect=*timedRequests*" \
//       bench_daemonrequests 300 daemonhttp
// then the total over the requests asked for.
// Build with -DTAVRIN_BUILD_BENCH=ON.
//   bench_daemonrequests [requests] [qnam|daemonhttp|both]
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "support/StandinDaemon.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>
#include <ctime>

using tavrin::DaemonHttp;
using tavrin::DaemonHttpReply;

namespace {

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

const char* const kPaths[] = {"/rest/system/status", "/rest/system/connections", "/rest/events?since=1&timeout=0"};

qint64 runQnam(const StandinDaemon& daemon, int count)
{
    QNetworkAccessManager manager;
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        QNetworkRequest request(QUrl(daemon.baseUrl().toString() + QLatin1String(kPaths[i % 3])));
        request.setRawHeader("x-api-key", daemon.apiKey().toUtf8());
        request.setTransferTimeout(10000);
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        bytes += reply->readAll().size();
        reply->deleteLater();
    }
    return bytes;
}

qint64 runDaemonHttp(const StandinDaemon& daemon, int count)
{
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        DaemonHttpReply* reply = DaemonHttp::Get(QUrl(daemon.baseUrl().toString() + QLatin1String(kPaths[i % 3])),
                                                 {{"x-api-key", daemon.apiKey().toUtf8()}}, 10000);
        QEventLoop loop;
        QObject::connect(reply, &DaemonHttpReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        bytes += reply->body().size();
        delete reply;
    }
    return bytes;
}

using Run = qint64 (*)(const StandinDaemon&, int);

// The measured requests alone, so that a profiler can count them apart from the warm-up.
[[gnu::noinline]] qint64 timedRequests(Run run, const StandinDaemon& daemon, int count)
{
    return run(daemon, count);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 600;
    const QByteArray which = argc > 2 ? QByteArray(argv[2]) : QByteArray("both");
    StandinDaemon daemon;
    if (!daemon.start()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(daemon.errorString()));
        return 1;
    }
    for (int i = 0; i < 5; ++i)
        daemon.setConnection(QStringLiteral("P%1").arg(i), true, 1000 * i, 2000 * i);
    for (int i = 0; i < 50; ++i)
        daemon.appendEvent(QStringLiteral("FolderSummary"), QJsonObject{{QStringLiteral("folder"), QStringLiteral("f%1").arg(i)}});

    auto measure = [&](const char* name, Run run) {
        run(daemon, 10); // warm up: connection, first allocations
        const double before = processCpuMs();
        const qint64 bytes = timedRequests(run, daemon, count);
        const double spent = processCpuMs() - before;
        std::printf("%-10s %d requests, %lld bytes: %.3f ms of processor per request\n", name, count,
                    static_cast<long long>(bytes), spent / count);
    };
    if (which == "qnam" || which == "both")
        measure("qnam", runQnam);
    if (which == "daemonhttp" || which == "both")
        measure("daemonhttp", runDaemonHttp);
    daemon.stop();
    return 0;
}
