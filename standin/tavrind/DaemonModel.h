#pragma once

#include "ConfigFile.h"
#include "EventLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>

// Everything the stand-in daemon knows: its configuration, the event buffer, the rejected
// events, the error list, connection samples and per-folder database figures. The HTTP layer and
// the simulation read and change it; it answers in the daemon's JSON shapes.
class DaemonModel : public QObject {
    Q_OBJECT
public:
    struct FolderFigures {
        qint64 globalBytes = 0;
        qint64 globalFiles = 0;
        qint64 globalDirectories = 0;
        qint64 localBytes = 0;
        qint64 localFiles = 0;
        qint64 localDirectories = 0;
        QString state = QStringLiteral("idle");
        QDateTime stateChanged = EventLog::Now();
        QJsonArray needed;          // entries {"name", "size", ...} still to fetch
        QJsonObject lastFile;       // {"at", "filename"}
        QDateTime lastScan;
        qint64 sequence = 0;
    };

    explicit DaemonModel(const QString& home, QObject* parent = nullptr);

    QString home() const { return mHome; }
    ConfigFile& config() { return mConfig; }
    EventLog& events() { return mEvents; }
    QString myID() const { return mConfig.myID(); }
    QString apiKey() const { return mConfig.apiKey(); }

    // Loads config.xml (writing a fresh one when it is missing) and brings the run-time state in
    // line with it. The own device ID is kept in a file of its own, as a certificate would be.
    bool loadConfiguration(quint16 requestedPort, QString* errorText);
    // Records the port actually listened on in config.xml when it differs.
    void settleGuiPort(quint16 port);
    // The key the running listener checks; a posted key takes effect at the next start.
    QString activeApiKey() const { return mActiveApiKey; }
    // Takes a posted configuration: checks its shape, stores it, writes config.xml, emits
    // ConfigSaved and the folder events. False with errorText for a malformed body.
    // malformed tells a bad body (400) from a file that cannot be written (500).
    bool postConfiguration(const QJsonObject& config, QString* errorText, bool* malformed);
    // The start of a daemon run: event IDs from 1, Starting and StartupComplete, in sync.
    void beginRun();

    bool inSync() const { return mInSync; }
    void setInSync(bool inSync) { mInSync = inSync; }

    QJsonObject statusJson() const;
    QJsonObject connectionsJson() const;
    QJsonObject discoveryJson() const;
    QJsonObject errorsJson() const;
    QJsonArray rejectedJson() const;
    QJsonObject folderStatsJson() const;
    bool hasFolder(const QString& id) const;
    QJsonObject dbStatusJson(const QString& folder) const;
    QJsonObject dbNeedJson(const QString& folder, int page, int perPage) const;
    QJsonObject reportJson() const;

    void addError(const QString& message, const QString& when, qint64 level);
    void clearErrors() { mErrors = QJsonArray(); }
    QJsonObject addRejected(const QString& type, const QJsonObject& data);

    // Pause or resume one remote device, or all of them when device is empty. False when the
    // device is not configured.
    bool setPaused(const QString& device, bool paused);
    bool isPaused(const QString& device) const;

    // Connection samples of remote devices; byte counters grow through addTraffic.
    void setConnected(const QString& device, bool connected, const QString& address = {});
    bool isConnected(const QString& device) const;
    void addTraffic(const QString& device, qint64 inBytes, qint64 outBytes);
    void setDiscovery(const QString& device, const QJsonArray& addresses);

    FolderFigures& figures(const QString& folder);
    void setFolderState(const QString& folder, const QString& state);
    void emitFolderSummary(const QString& folder);

    // The transfer events in the daemon's shapes, shared by the simulation and the event-rate load.
    void emitItemStarted(const QString& folder, const QString& file);
    // An item whose pull was cut off finishes with the error that ended it.
    void emitItemFinished(const QString& folder, const QString& file, const QString& error = {});
    // One file's entry of a DownloadProgress: {folder: {file: entry}}.
    static QJsonObject ProgressEntry(qint64 size, qint64 done);
    void emitDownloadProgress(const QJsonObject& progress);
    void emitFolderCompletion(const QString& folder, const QString& device, qint64 completion);
    // A remote device's progress on one of our files: {file: blocks done}.
    void emitRemoteDownloadProgress(const QString& device, const QString& folder, const QJsonObject& state);

    QJsonArray folders() const;
    QJsonArray devices() const;
    QJsonObject folder(const QString& id) const;
    QString deviceName(const QString& id) const;

signals:
    // A posted configuration paused or resumed the folder; its state events have gone out.
    void folderPauseChanged(const QString& folder, bool paused);

private:
    // Writes config.xml and tells every client with a ConfigSaved event, as a daemon does for
    // each configuration it saves.
    bool saveConfig(QString* errorText);
    void syncRuntimeWithConfig();
    void pruneRejected();
    QJsonObject summaryOf(const QString& folder) const;
    void scanFolder(const QJsonObject& entry);
    void emitFolderStartEvents(const QJsonObject& entry);

    QString mHome;
    QString mActiveApiKey;
    ConfigFile mConfig;
    EventLog mEvents;
    QDateTime mStartTime;
    bool mInSync = true;
    QJsonArray mErrors;
    QList<QJsonObject> mRejected;
    QSet<QString> mPaused;
    QMap<QString, QJsonObject> mConnections;
    QJsonObject mDiscovery;
    QMap<QString, FolderFigures> mFigures;
};
