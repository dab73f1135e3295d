// Times the configuration client on a large configuration: 2,000 folders and 500 devices fetched
// from the stand-in daemon, parsed and published, and the post body built from the model.

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "base/ObserverInterface.h"
#include "platform/FolderIcon.h"
#include "support/TestDeviceIDs.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Counts payloads that carry a "folders" key and ignores other notifications. The fetch timing
// below waits for this count to rise, so it ends at a published configuration and not at some
// other update.
class Counter : public ObserverInterface {
public:
    int payloads = 0;
    void Update(const QVariantMap& payload) override
    {
        if (payload.contains(QStringLiteral("folders")))
            ++payloads;
    }
};

// Names both the entries of the device list and the folders' shares, so a share made with number n
// refers to the device made with number n.
QString DeviceID(int n)
{
    return TestDeviceIDs::Numbered(QStringLiteral("BENCH"), n);
}

// Takes its list by value, so sorting leaves the caller's figures in the order they were measured.
// For the seven rounds used here the index is 7 / 2 = 3, the fourth smallest. An even count would
// give the upper of the two middle values, and the list must not be empty.
double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. With "offscreen" the run needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestHome home;
    QList<tavrin::platform::FolderIcon::Call> iconCalls;
    tavrin::platform::FolderIcon::SetRecorderForTests(&iconCalls);

    StandinDaemon daemon;
    if (!daemon.start()) {
        std::fprintf(stderr, "stand-in daemon: %s\n", qPrintable(daemon.errorString()));
        return 1;
    }
    // The port is read after start() has succeeded, and all three settings are in place before the
    // client is first asked for.
    tavrin::mHost = QStringLiteral("127.0.0.1");
    tavrin::mPort = daemon.port();
    tavrin::mAPIKey = daemon.apiKey();

    // The daemon's own configuration is the starting point: only "folders" and "devices" are
    // replaced below, and its other keys are posted back as they were served.
    QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
    // This device comes first, so the list ends up with 501 entries: this one and the 500 numbered
    // ones.
    QJsonArray devices{QJsonObject{{"deviceID", daemon.myID()}, {"name", "this device"}}};
    for (int i = 0; i < 500; ++i)
        devices.append(QJsonObject{{"deviceID", DeviceID(i)}, {"name", QStringLiteral("Device %1").arg(i)},
                                   {"addresses", QJsonArray{"dynamic"}}, {"compression", "metadata"}});
    QJsonArray folders;
    for (int i = 0; i < 2000; ++i) {
        QJsonArray shares;
        // Each folder is shared with three neighbouring devices, wrapping at the end of the list:
        // folder 10 gets devices 10, 11 and 12, folder 499 gets 499, 0 and 1. The modulo keeps
        // every share on a device that is in the list.
        for (int d = 0; d < 3; ++d)
            shares.append(QJsonObject{{"deviceID", DeviceID((i + d) % 500)}, {"introducedBy", ""}});
        folders.append(QJsonObject{{"id", QStringLiteral("fold-%1").arg(i)}, {"label", QStringLiteral("Folder %1").arg(i)},
                                   {"path", home.path() + QStringLiteral("/folders/%1").arg(i)}, {"type", "sendreceive"},
                                   {"devices", shares}, {"rescanIntervalS", 3600},
                                   {"minDiskFree", QJsonObject{{"value", 1}, {"unit", "%"}}},
                                   {"versioning", QJsonObject{{"type", ""}, {"params", QJsonObject()}}}});
    }
    config.insert("folders", folders);
    config.insert("devices", devices);
    const QByteArray body = QJsonDocument(config).toJson(QJsonDocument::Compact);
    // Posted before the client exists, so its fetches in the timed rounds meet the large
    // configuration.
    if (daemon.post(QStringLiteral("/rest/system/config"), body).status != 200) {
        std::fprintf(stderr, "the stand-in refused the configuration\n");
        return 1;
    }

    tavrin::Configuration* client = tavrin::Configuration::GetInstance();
    Counter observer;
    client->RegisterObserver(&observer);

    // The transfer is timed apart: the same request sent alone on the client's request path, ended
    // when its reply finishes. The fetch is timed until the observer has the payload; its wait
    // polls the event loop every 10 ms, so it includes up to one such pause.
    const tavrin::DaemonHttp::Request plain = tavrin::DaemonHttp::JsonRequest(
        "GET", QUrl(daemon.baseUrl().toString() + QStringLiteral("/rest/system/config")), 30000);
    QElapsedTimer timer;
    QList<double> fetchMs, transferMs, publishMs;
    // Each round takes one sample of all three figures, so a change in the machine's load during
    // the run touches them alike. The one timer is restarted before each part.
    for (int round = 0; round < 7; ++round) {
        QEventLoop loop;
        timer.start();
        std::unique_ptr<tavrin::DaemonHttpReply> reply(tavrin::DaemonHttp::Send(plain));
        // Connected before the loop runs, because this signal is what ends loop.exec(), which has
        // no time limit of its own.
        QObject::connect(reply.get(), &tavrin::DaemonHttpReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        transferMs << timer.nsecsElapsed() / 1e6;
        if (reply->status() != 200) {
            std::fprintf(stderr, "the plain request failed: %s\n", qPrintable(reply->errorString()));
            return 1;
        }

        // Read before the request goes out, so a payload is counted however early it arrives.
        const int before = observer.payloads;
        timer.start();
        client->RequestConfiguration();
        if (!QTest::qWaitFor([&] { return observer.payloads > before; }, 30000)) {
            std::fprintf(stderr, "no configuration published\n");
            return 1;
        }
        fetchMs << timer.nsecsElapsed() / 1e6;
        timer.start();
        // No event loop runs here, so the figure holds what the call does before it returns.
        client->ForceNotifyObservers();
        publishMs << timer.nsecsElapsed() / 1e6;
    }

    QList<double> postMs;
    qsizetype postBytes = 0;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        // The timed span covers building the object, wrapping it in a document and writing the
        // text. The loop after this one splits the same work in two.
        const QByteArray post = QJsonDocument(client->GetJson()).toJson(QJsonDocument::Compact);
        postMs << timer.nsecsElapsed() / 1e6;
        postBytes = post.size();
    }

    // The same body in its two steps, timed apart.
    QList<double> objectMs, serialiseMs;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QJsonDocument document(client->GetJson());
        objectMs << timer.nsecsElapsed() / 1e6;
        timer.start();
        const QByteArray post = document.toJson(QJsonDocument::Compact);
        serialiseMs << timer.nsecsElapsed() / 1e6;
    }

    std::printf("configuration of %lld folders and %lld devices (%lld bytes fetched)\n",
                qlonglong(client->folders.size()), qlonglong(client->devices.size()), qlonglong(body.size()));
    std::printf("fetch, parse and publish, whole: median %.1f ms\n", Median(fetchMs));
    std::printf("  transfer from the stand-in, the request alone: median %.1f ms\n", Median(transferMs));
    // Subtracts one median from the other, so it is not the median of the rounds' own differences.
    // With medians of 120 ms and 40 ms it prints 80 ms.
    std::printf("  parse and publish, the difference of the medians: %.1f ms\n", Median(fetchMs) - Median(transferMs));
    std::printf("  publish alone: median %.1f ms\n", Median(publishMs));
    std::printf("post body (%lld bytes): median %.1f ms, best %.1f ms\n", qlonglong(postBytes), Median(postMs),
                *std::min_element(postMs.cbegin(), postMs.cend()));
    std::printf("  the model as a JSON object: median %.1f ms\n", Median(objectMs));
    std::printf("  its serialisation: median %.1f ms\n", Median(serialiseMs));
    // The recorder holds the address of iconCalls and the client that of observer, so both are
    // reset while these locals still exist.
    tavrin::platform::FolderIcon::SetRecorderForTests(nullptr);
    tavrin::Configuration::ResetForTests();
    return 0;
}
