// Parses and publishes one event-stream answer of 10,000 events (DownloadProgress among them)
// and prints the time it takes. Build with -DTAVRIN_BUILD_BENCH=ON.
#include "daemonclient/Events.h"
#include "daemonclient/ObserverInterface.h"
#include "events/EventItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class BenchEvents : public tavrin::Events {
public:
    using tavrin::Events::Event_PageReceived;
};

class CountingObserver : public ObserverInterface {
public:
    qint64 events = 0;
    void Update(const QVariantMap& payload) override { events += tavrin::EventItem::FromPayload(payload).size(); }
};

QJsonObject downloadProgress()
{
    QJsonObject files;
    for (int f = 0; f < 5; ++f) {
        files.insert(QStringLiteral("docs/report-%1.pdf").arg(f),
                     QJsonObject{{"total", 104857600}, {"pulling", 2}, {"copiedFromOrigin", 1024},
                                 {"reused", 0}, {"copiedFromElsewhere", 0}, {"pulled", 1310720},
                                 {"bytesTotal", 104857600}, {"bytesDone", 54525952}});
    }
    return QJsonObject{{"default", files}};
}

QByteArray answer(int count)
{
    QJsonArray events;
    for (int i = 1; i <= count; ++i) {
        QJsonObject event{{"id", i}, {"globalID", 100000 + i}, {"time", "2026-12-13T07:31:41.123456789+01:00"}};
        switch (i % 5) {
        case 0:
            event.insert("type", "DownloadProgress");
            event.insert("data", downloadProgress());
            break;
        case 1:
            event.insert("type", "ItemStarted");
            event.insert("data", QJsonObject{{"item", "docs/a.txt"}, {"folder", "default"}, {"type", "file"},
                                             {"action", "update"}});
            break;
        case 2:
            event.insert("type", "ItemFinished");
            event.insert("data", QJsonObject{{"item", "docs/a.txt"}, {"folder", "default"}, {"error", QJsonValue()},
                                             {"type", "file"}, {"action", "update"}});
            break;
        case 3:
            event.insert("type", "StateChanged");
            event.insert("data", QJsonObject{{"folder", "default"}, {"from", "idle"}, {"to", "syncing"},
                                             {"duration", 0.25}});
            break;
        default:
            event.insert("type", "FolderSummary");
            event.insert("data", QJsonObject{{"folder", "default"},
                                             {"summary", QJsonObject{{"globalBytes", 123456789}, {"localBytes", 12345},
                                                                     {"needBytes", 0}, {"state", "idle"},
                                                                     {"inSyncBytes", 123456789}}}});
            break;
        }
        events.append(event);
    }
    return QJsonDocument(events).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = 10000;
    const QByteArray body = answer(count);

    BenchEvents events;
    CountingObserver observer;
    events.RegisterObserver(&observer);

    std::vector<double> runs;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer timer;
        timer.start();
        events.Event_PageReceived(200, body);
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (observer.events != qint64(count) * 11) {
        std::fprintf(stderr, "expected %d events per answer, the observer saw %lld in all\n", count,
                     static_cast<long long>(observer.events));
        return 1;
    }
    std::sort(runs.begin(), runs.end());
    std::printf("one answer of %d events (%lld bytes), parsed and published: median %.1f ms, best %.1f ms, "
                "worst %.1f ms\n",
                count, static_cast<long long>(body.size()), runs[runs.size() / 2], runs.front(), runs.back());
    return runs[runs.size() / 2] < 100.0 ? 0 : 2;
}
