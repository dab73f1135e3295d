/*
 * Runs a daemon program as a child process and steers it over HTTP and by what it prints. start()
 * prepares the home and the environment, launches the program, waits for its ready line, takes the
 * port from it and then asks a control route for the API key and the ID. The handler set up in the
 * constructor collects the output in mOutput and counts ready lines in mReadyCount, and the
 * helpers that wait for a printed line depend on both. Requests that wait for their answer go
 * through send(), which needs the port that start() finds; control() adds the prefix of the
 * control routes and sends no key.
 */
#include "support/StandinDaemon.h"

#include "daemonclient/DaemonTrust.h"
#include "support/TestPorts.h"
#include "support/TestProcesses.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <sys/types.h>

StandinDaemon::Answer StandinDaemon::Answer::withStatus(int status, const QByteArray& body)
{
    Answer a;
    a.status = status;
    a.body = body;
    // An empty body counts as none given, so script() leaves it out of the request; withBody() is
    // the way to ask for an answer that is really empty.
    a.hasBody = !body.isEmpty();
    return a;
}

StandinDaemon::Answer StandinDaemon::Answer::withBody(const QByteArray& body, int status)
{
    Answer a;
    a.status = status;
    a.body = body;
    a.hasBody = true;
    return a;
}

StandinDaemon::Answer StandinDaemon::Answer::delayed(int delayMs)
{
    // The status stays -1 and no body is set, so the route's own answer comes, only later.
    Answer a;
    a.delayMs = delayMs;
    return a;
}

StandinDaemon::Answer StandinDaemon::Answer::dropped(int delayMs)
{
    Answer a;
    a.drop = true;
    a.delayMs = delayMs;
    return a;
}

StandinDaemon::StandinDaemon(QObject* parent)
    : QObject(parent)
    , mTempHome(std::make_unique<QTemporaryDir>())
    , mHome(mTempHome->path())
{
    // Standard error goes into the same stream, so mOutput holds both and a failed start can show
    // them in its error text.
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    connect(&mProcess, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray chunk = mProcess.readAllStandardOutput();
        mOutput += chunk;
        // Counted over the whole output and not over the chunk, as a ready line may arrive split
        // over two reads. mOutput is kept over restarts, so the count only grows.
        mReadyCount = static_cast<int>(mOutput.count("READY http://"));
    });
}

StandinDaemon::~StandinDaemon()
{
    // Ends the process while mTempHome still exists; the temporary folder is removed only when the
    // members are destroyed.
    stop();
}

void StandinDaemon::setHomePath(const QString& path)
{
    // The temporary folder made by the constructor stays owned by mTempHome and goes with this
    // object; a folder given here is not removed.
    mHome = path;
}

void StandinDaemon::setConfigXml(const QByteArray& xml)
{
    mConfigXml = xml;
}

void StandinDaemon::setEnvironmentVariable(const QString& name, const QString& value)
{
    mEnvironment.insert(name, value);
}

bool StandinDaemon::setSignInService(const QUrl& service)
{
    // May be called before start(), when the home need not exist yet. The file is truncated, so a
    // later call replaces the address.
    QDir().mkpath(mHome);
    QFile file(QDir(mHome).filePath(QStringLiteral("signin-service")));
    const QByteArray line = service.toString().toUtf8() + '\n';
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(line) == line.size();
}

QString StandinDaemon::program() const
{
    if (!mProgram.isEmpty())
        return mProgram;
    return QStringLiteral(TAVRIN_STANDIN_DIR) + QStringLiteral("/tavrind");
}

QString StandinDaemon::configPath() const
{
    return QDir(mHome).filePath(QStringLiteral("config.xml"));
}

QUrl StandinDaemon::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(mPort));
}

bool StandinDaemon::isRunning() const
{
    return mProcess.state() != QProcess::NotRunning;
}

qint64 StandinDaemon::servingPid() const
{
    if (!isRunning())
        return 0;
    if (!mWorker)
        return mProcess.processId();
    // The process started here is only the monitor, so the listener is looked for among its
    // children; value(0) gives 0 while it has none.
    return TestProcesses::ChildrenOf(mProcess.processId()).value(0);
}

bool StandinDaemon::freeze()
{
    // The worker first: its monitor would not pass the signal on once stopped.
    return isRunning() && (!mWorker || TestProcesses::Signal(servingPid(), SIGSTOP))
           && TestProcesses::Signal(mProcess.processId(), SIGSTOP);
}

bool StandinDaemon::thaw()
{
    // The reverse order of freeze(): the monitor goes on first, then its worker.
    return isRunning() && TestProcesses::Signal(mProcess.processId(), SIGCONT)
           && (!mWorker || TestProcesses::Signal(servingPid(), SIGCONT));
}

bool StandinDaemon::waitForReadyLine(int readyCountBefore, int timeoutMs)
{
    timeoutMs = HangGuard::Ms(timeoutMs);
    // The line may have been read before this call, and then no further signal would come to end
    // the loop.
    if (mReadyCount > readyCountBefore)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Queued, so the check runs from the loop after the constructor's handler has brought
    // mReadyCount up to date.
    auto c1 = connect(&mProcess, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (mReadyCount > readyCountBefore)
            loop.quit();
    }, Qt::QueuedConnection);
    // A program that ends early cuts the wait short instead of using up the timeout.
    auto c2 = connect(&mProcess, &QProcess::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    disconnect(c1);
    disconnect(c2);
    // The count decides, not what ended the loop: a ready line, the end of the program or the
    // timeout.
    return mReadyCount > readyCountBefore;
}

void StandinDaemon::takeReadyPort()
{
    static const QRegularExpression ready(QStringLiteral("READY http://127\\.0\\.0\\.1:(\\d+)"));
    QRegularExpressionMatchIterator it = ready.globalMatch(QString::fromUtf8(mOutput));
    // The last match wins, as mOutput still holds the lines of earlier starts: ports 4001 and then
    // 4002 leave mPort at 4002. Without a match mPort keeps its value.
    while (it.hasNext())
        mPort = static_cast<quint16>(it.next().captured(1).toUInt());
}

bool StandinDaemon::start(int timeoutMs)
{
    mError.clear();
    if (isRunning())
        return true;
    QDir().mkpath(mHome);
    // Written only where no config.xml exists, so a later start keeps the file the daemon has been
    // using, with its port. A file already in a home given by setHomePath() also wins over
    // mConfigXml.
    if (!mConfigXml.isEmpty() && !QFile::exists(configPath())) {
        QFile file(configPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(mConfigXml) != mConfigXml.size()) {
            mError = QStringLiteral("cannot write %1").arg(configPath());
            return false;
        }
    }
    QStringList args{QStringLiteral("-home"), mHome, QStringLiteral("--test-control")};
    // Where config.xml names no port (a first start, or a test's file without one) the daemon
    // listens on a port of the test's own (its default port), which config.xml then keeps: stopped
    // and started again, the daemon finds it free. Once config.xml names one the daemon listens
    // there, as a real one does: a test that moves the listener sees it move at the next start,
    // also at a restart in place.
    if (mPort == 0)
        mPort = TestPorts::Take();
    if (mSimulate)
        args << QStringLiteral("--simulate");
    if (mWorker)
        args << QStringLiteral("--worker");
    args << mExtraArguments;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Variables the caller's environment may hold are dropped, so that simulation and worker mode
    // follow the setters of this class and not the shell the test runs from.
    env.remove(QStringLiteral("TAVRIND_SIMULATE"));
    env.remove(QStringLiteral("TAVRIND_WORKER"));
    env.remove(QStringLiteral("TQTRACE"));
    env.remove(QStringLiteral("TAVRIND_EVENT_RATE"));
    // The test's own sign-in address is for the application; the daemon asks only the service
    // that setSignInService names.
    env.remove(QStringLiteral("TAVRIN_SIGNIN_BASE_URL"));
    // The daemon's own window of 1,000 recent events unless a test asks for another: a larger one
    // from the caller's environment would hide events lost between two polls.
    env.remove(QStringLiteral("TAVRIND_EVENT_BUFFER"));
    env.insert(QStringLiteral("TAVRIND_DEFAULT_PORT"), QString::number(mPort));
    // Comes after the removals and the default port, so a variable the test sets has the last
    // word, even one removed above.
    for (auto it = mEnvironment.cbegin(); it != mEnvironment.cend(); ++it)
        env.insert(it.key(), it.value());
    mProcess.setProcessEnvironment(env);

    // Taken before the launch, since the ready line can arrive as early as waitForStarted(). On a
    // second start mOutput still holds the first ready line: before is 1, and only a count of 2
    // ends the wait.
    const int before = mReadyCount;
    mProcess.start(program(), args);
    if (!mProcess.waitForStarted(timeoutMs)) {
        mError = QStringLiteral("cannot start %1: %2").arg(program(), mProcess.errorString());
        return false;
    }
    // Not started by the keeper: the application's clients send it the key only because the test
    // vouches for this process.
    mTrustedPid = mProcess.processId();
    // Has to come before the application's clients talk to the process; stop() takes it back by
    // the pid kept in mTrustedPid.
    tavrin::DaemonTrust::TrustPidForTests(mTrustedPid);
    if (!waitForReadyLine(before, timeoutMs)) {
        mError = QStringLiteral("stand-in not ready: %1").arg(QString::fromUtf8(mOutput));
        stop();
        return false;
    }
    takeReadyPort();
    // Works although the key is not known yet, because control() sends none. This is where the key
    // for later requests comes from, so an empty one fails the start.
    const QJsonObject s = state();
    mApiKey = s.value(QStringLiteral("apiKey")).toString();
    mMyID = s.value(QStringLiteral("myID")).toString();
    if (mApiKey.isEmpty()) {
        mError = QStringLiteral("stand-in gave no state");
        return false;
    }
    return true;
}

void StandinDaemon::stop()
{
    // Withdrawn before the process ends, and also when it has already ended by itself: the system
    // may give the pid to another process later.
    tavrin::DaemonTrust::ForgetPidForTests(mTrustedPid);
    mTrustedPid = 0;
    if (!isRunning())
        return;
    thaw(); // a frozen one would not hear the request to end
    mProcess.terminate();
    // A polite request first, then a kill: each gets two seconds, so stop() returns after about
    // four at the latest. mPort is kept, and the next start() offers it to the daemon again.
    if (!mProcess.waitForFinished(2000)) {
        mProcess.kill();
        mProcess.waitForFinished(2000);
    }
}

bool StandinDaemon::waitForExit(int timeoutMs)
{
    if (!isRunning())
        return true;
    // Blocks without running an event loop, so the test's own timers and replies wait meanwhile.
    return mProcess.waitForFinished(HangGuard::Ms(timeoutMs));
}

bool StandinDaemon::refuseFor(int ms)
{
    return control("POST", QStringLiteral("/refuse"), QJsonDocument(QJsonObject{{QStringLiteral("ms"), ms}})).status == 200;
}

bool StandinDaemon::waitListening(int timeoutMs)
{
    const QDeadlineTimer deadline(HangGuard::Ms(timeoutMs));
    while (!mOutput.contains("LISTENING")) {
        // waitForReadyRead() emits the signal that the constructor's handler listens to, so
        // mOutput grows here without an event loop. The deadline covers the whole wait, however
        // many chunks come in.
        if (!isRunning() || deadline.hasExpired() || !mProcess.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    // Consumed: the next refusal waits for its own line.
    mOutput.replace("LISTENING", "listened");
    return true;
}

int StandinDaemon::exitCode() const
{
    return mProcess.exitCode();
}

bool StandinDaemon::waitForRestart(int timeoutMs)
{
    // The stand-in prints RESTARTING when it goes down and a new ready line when it is back.
    timeoutMs = HangGuard::Ms(timeoutMs);
    // The restart may already have been announced between the request and this call; then there is
    // nothing to wait for in this first step.
    if (!mOutput.contains("RESTARTING")) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        auto c = connect(&mProcess, &QProcess::readyReadStandardOutput, &loop, [&] {
            if (mOutput.contains("RESTARTING"))
                loop.quit();
        }, Qt::QueuedConnection);
        timer.start(timeoutMs);
        loop.exec();
        disconnect(c);
        if (!mOutput.contains("RESTARTING"))
            return false;
    }
    // Counts the ready lines before the last RESTARTING, not those seen so far, as the daemon may
    // be back already. With ready, RESTARTING, ready in the output, before is 1 and the count is
    // 2, so the wait ends at once.
    const int before = static_cast<int>(mOutput.left(mOutput.lastIndexOf("RESTARTING")).count("READY http://"));
    const bool ok = waitForReadyLine(before, timeoutMs);
    if (ok) {
        // Consumed: a later restart waits for its own lines.
        mOutput.replace("RESTARTING", "restarted");
        takeReadyPort();
        const QJsonObject s = state();
        // The key may have changed with the restart; if the state names none, the old one stays.
        mApiKey = s.value(QStringLiteral("apiKey")).toString(mApiKey);
    }
    return ok;
}

StandinDaemon::Reply StandinDaemon::send(const QByteArray& method, const QString& pathAndQuery,
                                         const QByteArray& body, bool withKey, int timeoutMs)
{
    QNetworkRequest request(QUrl(baseUrl().toString() + pathAndQuery));
    request.setTransferTimeout(timeoutMs);
    if (withKey)
        request.setRawHeader("X-API-Key", mApiKey.toUtf8());
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = mNetwork.sendCustomRequest(request, method, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished would not emit the signal again, and the loop would never
    // end.
    if (!reply->isFinished())
        loop.exec();
    Reply out;
    // Without an HTTP answer the attribute is not set and converts to 0, the value Reply uses for
    // no answer.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply may be closed, and reading from it would only give a warning.
    if (reply->isOpen())
        out.body = reply->readAll();
    reply->deleteLater();
    return out;
}

StandinDaemon::Reply StandinDaemon::get(const QString& pathAndQuery, bool withKey, int timeoutMs)
{
    return send("GET", pathAndQuery, {}, withKey, timeoutMs);
}

StandinDaemon::Reply StandinDaemon::post(const QString& path, const QByteArray& body, bool withKey, int timeoutMs)
{
    return send("POST", path, body, withKey, timeoutMs);
}

StandinDaemon::Reply StandinDaemon::control(const QByteArray& method, const QString& path, const QJsonDocument& body)
{
    // A null document means no body, and send() then sets no content type either. The key is left
    // out, so these routes work before it is known.
    return send(method, QStringLiteral("/__standin") + path,
                body.isNull() ? QByteArray() : body.toJson(QJsonDocument::Compact), false, 10000);
}

QJsonArray StandinDaemon::events(const QString& query)
{
    const auto reply = get(QStringLiteral("/rest/events") + query);
    if (reply.status != 200)
        qWarning() << "events answered" << reply.status << reply.body;
    // After a failure the warning is all that tells it apart from no events: a body that is not a
    // JSON array also gives an empty one.
    return reply.json().array();
}

QNetworkReply* StandinDaemon::sendRaw(const QByteArray& method, const QString& path,
                                      const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body)
{
    QNetworkRequest request(QUrl(baseUrl().toString() + path));
    // Returns at once with the reply still under way. Unlike send(), it adds neither the API key
    // nor a content type, so the headers given decide both.
    request.setTransferTimeout(15000);
    for (const auto& h : headers)
        request.setRawHeader(h.first, h.second);
    return mNetwork.sendCustomRequest(request, method, body);
}

QJsonObject StandinDaemon::appendEvent(const QString& type, const QJsonValue& data)
{
    const QJsonArray events = appendEvents(QJsonArray{QJsonObject{{QStringLiteral("type"), type},
                                                                  {QStringLiteral("data"), data}}});
    return events.isEmpty() ? QJsonObject() : events.first().toObject();
}

QJsonArray StandinDaemon::appendEvents(const QJsonArray& events)
{
    // A failed request, a body that is not JSON and a missing member all end as an empty array.
    return control("POST", QStringLiteral("/events"), QJsonDocument(events))
        .json().object().value(QStringLiteral("events")).toArray();
}

void StandinDaemon::appendError(const QString& message, const QString& when)
{
    QJsonObject error{{QStringLiteral("message"), message}};
    if (!when.isEmpty())
        error.insert(QStringLiteral("when"), when);
    control("POST", QStringLiteral("/errors"), QJsonDocument(error));
}

void StandinDaemon::clearErrors()
{
    control("POST", QStringLiteral("/errors/clear"));
}

QJsonObject StandinDaemon::appendRejected(const QString& type, const QJsonObject& data)
{
    // An answer without events gives an empty object, as first() of an empty array is undefined.
    return control("POST", QStringLiteral("/rejected"),
                   QJsonDocument(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}))
        .json().object().value(QStringLiteral("events")).toArray().first().toObject();
}

void StandinDaemon::script(const QString& path, const Answer& answer)
{
    QJsonObject s{{QStringLiteral("path"), path},
                  {QStringLiteral("status"), answer.status},
                  {QStringLiteral("delayMs"), answer.delayMs},
                  {QStringLiteral("drop"), answer.drop},
                  {QStringLiteral("times"), answer.times}};
    if (!answer.method.isEmpty())
        s.insert(QStringLiteral("method"), answer.method);
    // Base64 carries any bytes through JSON. hasBody lets an empty body be scripted, while a test
    // that fills in body by hand need not set the flag.
    if (answer.hasBody || !answer.body.isEmpty())
        s.insert(QStringLiteral("bodyBase64"), QString::fromLatin1(answer.body.toBase64()));
    if (!answer.contentType.isEmpty())
        s.insert(QStringLiteral("contentType"), QString::fromLatin1(answer.contentType));
    control("POST", QStringLiteral("/script"), QJsonDocument(s));
}

void StandinDaemon::clearScripts()
{
    control("POST", QStringLiteral("/script/clear"));
}

void StandinDaemon::setInSync(bool inSync)
{
    control("POST", QStringLiteral("/insync"), QJsonDocument(QJsonObject{{QStringLiteral("configInSync"), inSync}}));
}

namespace {
QList<StandinDaemon::Request> toRequests(const QJsonArray& log)
{
    QList<StandinDaemon::Request> out;
    for (const auto& value : log) {
        const QJsonObject o = value.toObject();
        StandinDaemon::Request r;
        r.method = o.value(QStringLiteral("method")).toString();
        r.path = o.value(QStringLiteral("path")).toString();
        r.query = o.value(QStringLiteral("query")).toString();
        const QJsonObject headers = o.value(QStringLiteral("headers")).toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            r.headers.insert(it.key(), it.value().toString());
        r.body = QByteArray::fromBase64(o.value(QStringLiteral("bodyBase64")).toString().toLatin1());
        // "yyyy-MM-ddTHH:mm:ss.zzz000+hh:mm": microseconds the clock does not have.
        const QString time = o.value(QStringLiteral("time")).toString();
        // Cuts out the three digits after the milliseconds, which are characters 23 to 25: a time
        // ending in "05.678000+01:00" is parsed as "05.678+01:00", so the offset is kept.
        r.time = QDateTime::fromString(time.left(23) + time.mid(26), Qt::ISODateWithMs);
        out.append(r);
    }
    return out;
}
} // namespace

QList<StandinDaemon::Request> StandinDaemon::requests(const QString& path)
{
    QUrlQuery query;
    if (!path.isEmpty())
        query.addQueryItem(QStringLiteral("path"), path);
    // Without a path there is no question mark either, and the log is asked for unfiltered.
    const QString suffix = query.isEmpty() ? QString() : QStringLiteral("?") + query.toString(QUrl::FullyEncoded);
    return toRequests(control("GET", QStringLiteral("/requests") + suffix).json().array());
}

QList<StandinDaemon::Request> StandinDaemon::waitForRequests(const QString& path, int count, int timeoutMs)
{
    QUrlQuery query;
    if (!path.isEmpty())
        query.addQueryItem(QStringLiteral("path"), path);
    timeoutMs = HangGuard::Ms(timeoutMs);
    query.addQueryItem(QStringLiteral("count"), QString::number(count));
    query.addQueryItem(QStringLiteral("timeoutMs"), QString::number(timeoutMs));
    const Reply reply = send("GET", QStringLiteral("/__standin/requests?") + query.toString(QUrl::FullyEncoded), {},
                             false, timeoutMs + 5000);
    return toRequests(reply.json().array());
}

void StandinDaemon::clearRequests()
{
    control("POST", QStringLiteral("/requests/clear"));
}

QJsonObject StandinDaemon::state()
{
    return control("GET", QStringLiteral("/state")).json().object();
}

void StandinDaemon::setConnection(const QString& device, bool connected, qint64 inBytes, qint64 outBytes)
{
    control("POST", QStringLiteral("/connection"),
            QJsonDocument(QJsonObject{{QStringLiteral("device"), device},
                                      {QStringLiteral("connected"), connected},
                                      {QStringLiteral("inBytes"), inBytes},
                                      {QStringLiteral("outBytes"), outBytes}}));
}

void StandinDaemon::setDiscovery(const QString& device, const QStringList& addresses)
{
    control("POST", QStringLiteral("/discovery"),
            QJsonDocument(QJsonObject{{QStringLiteral("device"), device},
                                      {QStringLiteral("addresses"), QJsonArray::fromStringList(addresses)}}));
}

QJsonObject StandinDaemon::setFolderFigures(const QJsonObject& figures)
{
    return control("POST", QStringLiteral("/folder"), QJsonDocument(figures)).json().object();
}
