#pragma once

#include "support/HangGuard.h"

#include <QDateTime>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QTemporaryDir;

// Runs the stand-in daemon (build/standin/tavrind) for one test: a temporary home, a port of the
// test's own (TestPorts), the test control routes switched on. Its helpers block on a local event
// loop until the stand-in answers, which is fine inside a test and nowhere else.
//
//   StandinDaemon daemon;
//   QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
//   tavrin::mPort = daemon.port(); tavrin::mAPIKey = daemon.apiKey();
//   daemon.appendEvent("FolderSummary", QJsonObject{{"folder", "abc"}});
//   daemon.script("/rest/system/status", StandinDaemon::Answer::withStatus(500, "boom"));
//   const auto seen = daemon.waitForRequests("/rest/events", 2);
class StandinDaemon : public QObject {
    Q_OBJECT
public:
    // A scripted answer for the next request(s) to one path. status -1 keeps the route's own
    // answer (useful with delayMs alone); drop closes the connection without an answer.
    struct Answer {
        QString method;            // empty: any method
        int status = -1;
        QByteArray body;
        bool hasBody = false;
        QByteArray contentType;    // empty: application/json
        int delayMs = 0;
        bool drop = false;
        int times = 1;

        static Answer withStatus(int status, const QByteArray& body = {});
        static Answer withBody(const QByteArray& body, int status = 200);
        static Answer delayed(int delayMs);
        static Answer dropped(int delayMs = 0);
    };

    // One request as the stand-in received it. Header names are in lower case.
    struct Request {
        QString method;
        QString path;
        QString query;             // as sent, percent-encoded
        QMap<QString, QString> headers;
        QByteArray body;
        QDateTime time;            // when the stand-in received it, to the millisecond
        QString header(const QString& name) const { return headers.value(name.toLower()); }
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };

    // A plain answer from the stand-in; status 0 means none came (refused, dropped, timed out).
    struct Reply {
        int status = 0;
        QByteArray body;
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };

    explicit StandinDaemon(QObject* parent = nullptr);
    ~StandinDaemon() override;

    // Set before start().
    void setSimulate(bool simulate) { mSimulate = simulate; }
    // The program started only monitors a worker child, which listens and serves (--worker).
    void setWorker(bool worker) { mWorker = worker; }
    void setHomePath(const QString& path);      // default: a fresh temporary folder
    void setConfigXml(const QByteArray& xml);   // written to the home before the first start
    void setExtraArguments(const QStringList& arguments) { mExtraArguments = arguments; }
    void setEnvironmentVariable(const QString& name, const QString& value);
    // Runs a copy of the program made elsewhere (as a process found at an odd path).
    void setProgram(const QString& path) { mProgram = path; }
    // The sign-in service the daemon asks about device tokens (tests/support/StandinServices);
    // before start() or while it runs, and kept in the home. Without one, it trusts no token.
    bool setSignInService(const QUrl& service);

    // Starts the program and waits for its ready line. The second and later starts reuse the
    // home, and so the port config.xml names, so a stop()/start() pair is an outage seen by
    // clients. After a restart or a new start, port() and apiKey() are those the daemon took.
    bool start(int timeoutMs = HangGuard::kDefaultMs);
    void stop();
    bool restart() { stop(); return start(); }
    bool isRunning() const;
    // The process that holds the listener: the worker with setWorker, else the program itself;
    // 0 when there is none.
    qint64 servingPid() const;
    // Stops the process where it stands (SIGSTOP) and lets it go on (SIGCONT), as a suspended or
    // stalled daemon: its port still takes connections, nothing answers them meanwhile. With a
    // worker, both the program and its worker.
    bool freeze();
    bool thaw();
    // As when every packet to the port is reset for ms milliseconds while the daemon runs on:
    // connections are refused and open ones cut. waitListening() then waits until the port takes
    // connections again, blocking with no event loop: the test's own timers and requests wait
    // meanwhile, as those of a client busy for that moment would.
    bool refuseFor(int ms);
    bool waitListening(int timeoutMs = HangGuard::kDefaultMs);
    // Waits until the program has ended by itself (after a shutdown request).
    bool waitForExit(int timeoutMs = HangGuard::kDefaultMs);
    // The exit status of a program that has ended, and whether it ended by a signal (CrashExit).
    int exitCode() const;
    QProcess::ExitStatus exitStatus() const { return mProcess.exitStatus(); }
    // The program's process (its monitor, with setWorker); 0 when it does not run.
    qint64 pid() const { return isRunning() ? mProcess.processId() : 0; }
    // Waits until the stand-in has come back from a restart request (its next ready line).
    bool waitForRestart(int timeoutMs = HangGuard::kDefaultMs);
    QString errorString() const { return mError; }
    QByteArray output() const { return mOutput; }

    QString program() const;
    QString homePath() const { return mHome; }
    QString configPath() const;
    quint16 port() const { return mPort; }
    QUrl baseUrl() const;
    QString apiKey() const { return mApiKey; }
    QString myID() const { return mMyID; }

    // Plain requests to the REST interface, with the API key unless withKey is false.
    Reply get(const QString& pathAndQuery, bool withKey = true, int timeoutMs = 10000);
    Reply post(const QString& path, const QByteArray& body = {}, bool withKey = true, int timeoutMs = 10000);
    // The events /rest/events answers with the query.
    QJsonArray events(const QString& query = {});
    // A request sent as it is given, with only the headers given; the reply is the caller's to wait on.
    QNetworkReply* sendRaw(const QByteArray& method, const QString& path, const QList<QPair<QByteArray, QByteArray>>& headers,
                           const QByteArray& body = {});

    // Control routes.
    QJsonObject appendEvent(const QString& type, const QJsonValue& data = QJsonObject());
    QJsonArray appendEvents(const QJsonArray& events);  // each {"type", "data", optional "time"}
    void appendError(const QString& message, const QString& when = {});
    void clearErrors();
    QJsonObject appendRejected(const QString& type, const QJsonObject& data);
    void script(const QString& path, const Answer& answer);
    void clearScripts();
    void setInSync(bool inSync);
    QList<Request> requests(const QString& path = {});
    // Waits (on the stand-in's side, no polling) until count requests to path have arrived.
    QList<Request> waitForRequests(const QString& path, int count, int timeoutMs = HangGuard::kDefaultMs);
    void clearRequests();
    QJsonObject state();
    void setConnection(const QString& device, bool connected, qint64 inBytes = 0, qint64 outBytes = 0);
    void setDiscovery(const QString& device, const QStringList& addresses);
    // {"folder": id, "globalBytes", "localBytes", ..., "needed": [...], "lastFile": {...},
    //  "state": text, "summary": true to emit a FolderSummary}
    QJsonObject setFolderFigures(const QJsonObject& figures);

    Reply control(const QByteArray& method, const QString& path, const QJsonDocument& body = {});

private:
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body, bool withKey,
               int timeoutMs);
    bool waitForReadyLine(int readyCountBefore, int timeoutMs);
    // The port of the last ready line.
    void takeReadyPort();

    std::unique_ptr<QTemporaryDir> mTempHome;
    QString mHome;
    QByteArray mConfigXml;
    bool mSimulate = false;
    bool mWorker = false;
    QStringList mExtraArguments;
    QString mProgram;
    QMap<QString, QString> mEnvironment;
    QProcess mProcess;
    qint64 mTrustedPid = 0;
    QNetworkAccessManager mNetwork;
    QByteArray mOutput;
    int mReadyCount = 0;
    quint16 mPort = 0;
    QString mApiKey;
    QString mMyID;
    QString mError;
};
