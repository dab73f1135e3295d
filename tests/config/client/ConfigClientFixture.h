#pragma once

// Shared by the configuration client's tests: a stand-in daemon in a temporary home, a fresh
// client wired to it, and a recorder of what the client publishes.

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "config/client/ConfigurationSync.h"
#include "config/records/Device.h"
#include "config/records/Folder.h"
#include "base/ObserverInterface.h"
#include "daemonclient/SystemController.h"
#include "platform/DebugLog.h"
#include "support/StandinDaemon.h"
#include "support/TestDeviceIDs.h"
#include "support/TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>

class PayloadRecorder : public ObserverInterface {
public:
    QList<QVariantMap> received;
    void Update(const QVariantMap& payload) override { received.append(payload); }
    int count(const QString& key) const
    {
        return int(std::count_if(received.cbegin(), received.cend(),
                                 [&key](const QVariantMap& p) { return p.contains(key); }));
    }
    int configurations() const { return count(QStringLiteral("folders")); }
    int errors() const { return count(QStringLiteral("error")); }
    QVariantMap last() const { return received.isEmpty() ? QVariantMap() : received.last(); }
    // The last configuration published: errors of the reads that failed meanwhile may follow it.
    QVariantMap lastConfiguration() const
    {
        const auto found = std::find_if(received.crbegin(), received.crend(), [](const QVariantMap& p) { return p.contains(QStringLiteral("folders")); });
        return found == received.crend() ? QVariantMap() : *found;
    }
};

// A valid device ID: eight groups of seven, here all one character but the check characters; a
// lower-case character gives the same ID in lower case.
inline QString DeviceID(QChar c)
{
    QStringList groups;
    for (int i = 0; i < 8; ++i)
        groups << QString(7, c.toUpper());
    const QString id = TestDeviceIDs::WithChecks(groups.join(QLatin1Char('-')));
    return c.isLower() ? id.toLower() : id;
}

inline QJsonObject FolderEntry(const QString& id, const QString& path, const QStringList& deviceIDs = {})
{
    QJsonArray devices;
    for (const QString& device : deviceIDs)
        devices.append(QJsonObject{{"deviceID", device}, {"introducedBy", ""}});
    return QJsonObject{{"id", id}, {"label", id + " label"}, {"path", path}, {"devices", devices}};
}

inline QJsonObject DeviceEntry(const QString& id, const QString& name)
{
    return QJsonObject{{"deviceID", id}, {"name", name}};
}

inline QStringList IDsOf(const QJsonArray& list, const char* key)
{
    QStringList ids;
    for (const QJsonValue& value : list)
        ids << value.toObject().value(QLatin1String(key)).toString();
    return ids;
}

class ConfigClientFixture {
public:
    ConfigClientFixture()
    {
        tavrin::platform::DebugLog::SetSinkForTests([this](const QString& text) { debugLines << text; });
    }
    ~ConfigClientFixture()
    {
        tavrin::platform::DebugLog::SetSinkForTests({});
        ResetClients();
        App::IsClosing = false;
        App::initialDevice.reset();
    }

    static void ResetClients()
    {
        tavrin::Configuration::ResetForTests();
        tavrin::SystemController::ResetForTests();
    }

    bool start()
    {
        if (!daemon.start()) {
            qWarning() << "stand-in daemon:" << daemon.errorString();
            return false;
        }
        tavrin::mSSL = false;
        tavrin::mHost = QStringLiteral("127.0.0.1");
        tavrin::mPort = daemon.port();
        tavrin::mAPIKey = daemon.apiKey();
        ResetClients();
        config()->RegisterObserver(&observer);
        return true;
    }

    tavrin::Configuration* config() { return tavrin::Configuration::GetInstance(); }

    // The daemon's configuration with these folders, these devices beside its own, and these
    // ignored IDs; gui and options stay the daemon's own.
    QJsonObject daemonConfig(const QJsonArray& folders, const QJsonArray& otherDevices = {},
                             const QStringList& ignoredDevices = {}, const QStringList& ignoredFolders = {})
    {
        QJsonObject current = daemon.get(QStringLiteral("/rest/system/config")).json().object();
        QJsonArray devices{DeviceEntry(daemon.myID(), QStringLiteral("this device"))};
        for (const QJsonValue& device : otherDevices)
            devices.append(device);
        current.insert("folders", folders);
        current.insert("devices", devices);
        current.insert("ignoredDevices", QJsonArray::fromStringList(ignoredDevices));
        current.insert("ignoredFolders", QJsonArray::fromStringList(ignoredFolders));
        return current;
    }

    // Puts a configuration on the daemon, as another client would, and forgets the requests.
    bool serve(const QJsonObject& configuration)
    {
        const auto reply = daemon.post(QStringLiteral("/rest/system/config"), QJsonDocument(configuration).toJson());
        daemon.clearRequests();
        return reply.status == 200;
    }

    // Fetches through the client and waits until the fetched model is published.
    bool fetch()
    {
        const int before = observer.configurations();
        config()->RequestConfiguration();
        return QTest::qWaitFor([&] { return observer.configurations() > before; }, 5000);
    }

    bool load(const QJsonObject& configuration)
    {
        if (!serve(configuration) || !fetch())
            return false;
        daemon.clearRequests();
        return true;
    }

    // The in-sync answers of the next checks.
    void answerInSync(bool inSync, int times = 10)
    {
        auto answer = StandinDaemon::Answer::withBody(inSync ? R"({"configInSync":true})" : R"({"configInSync":false})");
        answer.times = times;
        daemon.script(QStringLiteral("/rest/system/config/insync"), answer);
    }

    // The bodies of the configuration posts the daemon received so far.
    QList<QJsonObject> posts()
    {
        QList<QJsonObject> bodies;
        for (const auto& request : daemon.requests(QStringLiteral("/rest/system/config"))) {
            if (request.method == QLatin1String("POST"))
                bodies << request.json().object();
        }
        return bodies;
    }

    int count(const QString& method, const QString& path)
    {
        const auto all = daemon.requests(path);
        return int(std::count_if(all.cbegin(), all.cend(), [&method](const auto& r) { return r.method == method; }));
    }

    TestHome home;
    StandinDaemon daemon;
    PayloadRecorder observer;
    QStringList debugLines;
};
