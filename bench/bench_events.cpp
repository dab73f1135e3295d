// Parses and publishes one event-stream answer of 10,000 events (DownloadProgress among them)
// and prints the time it takes. Build with -DTAVRIN_BUILD_BENCH=ON.
#include "daemonclient/Events.h"
#include "base/ObserverInterface.h"
#include "events/EventItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// CPU time of this thread: on a machine shared with other work it shows the cost itself, while the
// wall time also holds the waits for a core.
double threadCpuMs()
{
    // Seconds and nanoseconds are joined into milliseconds: 2 s and 500,000,000 ns give 2,500.
    // Only the difference of two readings on the same thread is of use.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Makes the page handler callable from main, so an answer can be handed over directly with its
// status and body and no network time enters the figures.
class BenchEvents : public tavrin::Events {
public:
    using tavrin::Events::Event_PageReceived;
};

// Adds up the events of each payload it is given. main compares the sum with what was sent, so a
// run that lost events cannot pass as a fast one.
class CountingObserver : public ObserverInterface {
public:
    qint64 events = 0;
    void Update(const QVariantMap& payload) override { events += tavrin::EventItem::FromPayload(payload).size(); }
};

// The bulkiest of the payloads: one folder holding five files, each with eight numbers, which
// gives the parser nested objects to go through.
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

// Builds one answer with ids 1 to count. The globalID runs apart from the id, so event 1 carries
// 100001.
QByteArray answer(int count)
{
    QJsonArray events;
    for (int i = 1; i <= count; ++i) {
        QJsonObject event{{"id", i}, {"globalID", 100000 + i}, {"time", "2026-12-13T07:31:41.123456789+01:00"}};
        // The remainder deals the five types out in turn: id 1 is ItemStarted, id 4 FolderSummary,
        // id 5 DownloadProgress. An answer of 10,000 events holds 2,000 of each.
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
            // A default QJsonValue is written as JSON null, so the "error" key is present but
            // holds no text.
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

    struct Figures {
        std::vector<double> wall;
        std::vector<double> cpu;
        // Works on a copy, so the stored runs keep their order. With 11 runs it takes index 5, the
        // sixth smallest; an empty vector must not be passed.
        double median(std::vector<double> values) const
        {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        }
    };
    // Declared before the long-lived poller that is given its address, so it is destroyed after
    // that poller.
    CountingObserver observer;
    auto measure = [&](BenchEvents& events, Figures& figures) {
        QElapsedTimer timer;
        // The processor clock is read first and last, so its span also holds the few calls around
        // the wall timer.
        const double cpuStart = threadCpuMs();
        timer.start();
        events.Event_PageReceived(200, body);
        figures.wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        figures.cpu.push_back(threadCpuMs() - cpuStart);
    };

    // One answer to a fresh poller: the parse and the publication alone.
    Figures single;
    for (int run = 0; run < 11; ++run) {
        // The poller is created before the timing starts and destroyed after it ends, so neither
        // is part of the figure.
        auto events = std::make_unique<BenchEvents>();
        events->RegisterObserver(&observer);
        measure(*events, single);
    }
    // Answers in a row: each one also releases the batch before it.
    Figures stream;
    BenchEvents events;
    events.RegisterObserver(&observer);
    // The same body, ids included, goes to one poller 11 times. The total checked below is reached
    // only if repeated ids are published again.
    for (int run = 0; run < 11; ++run)
        measure(events, stream);

    // 22 is the 11 runs on fresh pollers plus the 11 in a row, so 220,000 events are expected.
    // Changing either loop's count means changing this number too.
    if (observer.events != qint64(count) * 22) {
        std::fprintf(stderr, "expected %d events per answer, the observer saw %lld in all\n", count,
                     static_cast<long long>(observer.events));
        return 1;
    }
    std::printf("one answer of %d events (%lld bytes), parsed and published: median %.1f ms (CPU %.1f ms)\n", count,
                static_cast<long long>(body.size()), single.median(single.wall), single.median(single.cpu));
    std::printf("the same answer in a stream, the previous batch released: median %.1f ms (CPU %.1f ms)\n",
                stream.median(stream.wall), stream.median(stream.cpu));
    // The exit status tells the outcomes apart: 0 for a median wall time under 100 ms, 2 for a
    // slower one, and 1 above for a wrong event count.
    return single.median(single.wall) < 100.0 ? 0 : 2;
}
