#include "support/StandinServices.h"

#include "support/TestPorts.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

StandinServices::StandinServices(QObject* parent) : QObject(parent)
{
    // This slot and the loop's quit in start() run on the same signal, so by the time the loop
    // returns mOutput already holds the new text.
    connect(&mProcess, &QProcess::readyReadStandardOutput, this,
            [this] { mOutput += mProcess.readAllStandardOutput(); });
}

StandinServices::~StandinServices()
{
    stop();
}

bool StandinServices::start(int timeoutMs)
{
    // Started again, it listens where it did.
    if (mPort == 0)
        mPort = TestPorts::Take();
    QStringList arguments{QStringLiteral("--port"), QString::number(mPort), QStringLiteral("--test-control")};
    if (mAutoSignIn)
        arguments << QStringLiteral("--auto-sign-in");
    if (!mEmail.isEmpty())
        arguments << QStringLiteral("--email") << mEmail;
    // Output of an earlier run goes first, or its READY line would match at once and start() would
    // return before the new process listens.
    mOutput.clear();
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    mProcess.start(QStringLiteral(TAVRIN_STANDIN_DIR "/standin-services"), arguments);
    if (!mProcess.waitForStarted(timeoutMs)) {
        mError = QStringLiteral("standin-services did not start: ") + mProcess.errorString();
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("READY http://127\\.0\\.0\\.1:(\\d+)"));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&mProcess, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
    connect(&mProcess, &QProcess::finished, &loop, &QEventLoop::quit);
    QDeadlineTimer deadline(timeoutMs);
    // Each wake-up, by output, exit or timer, matches all the output gathered so far. The match
    // comes before the check of the process's state, so a line that has already arrived counts.
    while (!deadline.hasExpired()) {
        const auto match = ready.match(QString::fromUtf8(mOutput));
        if (match.hasMatch()) {
            mPort = static_cast<quint16>(match.captured(1).toUInt());
            return true;
        }
        if (mProcess.state() != QProcess::Running)
            break;
        // The timer wakes the loop at the deadline even if the process stays silent. The minimum
        // of 1 covers a deadline that passes between the loop's test and this line.
        timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
    // Standard error has its own channel and is read only here, so the message shows both outputs.
    // A process that is still running is left so until stop() or the destructor.
    mError = QStringLiteral("standin-services gave no ready line: ") + QString::fromUtf8(mOutput)
             + QString::fromUtf8(mProcess.readAllStandardError());
    return false;
}

void StandinServices::stop()
{
    if (mProcess.state() == QProcess::NotRunning)
        return;
    // Killed without being asked to finish. The wait, at most three seconds, lets QProcess see the
    // exit before it is started again or destroyed.
    mProcess.kill();
    mProcess.waitForFinished(3000);
}

QUrl StandinServices::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(mPort));
}

QUrl StandinServices::otherHostUrl() const
{
    return QUrl(QStringLiteral("http://localhost:%1").arg(mPort));
}

QJsonArray StandinServices::requests()
{
    return getList(QStringLiteral("/__standin/requests"));
}

QJsonArray StandinServices::updateRequests()
{
    return getList(QStringLiteral("/__standin/update-requests"));
}

QString StandinServices::url(const QString& pathAndQuery) const
{
    return baseUrl().toString() + pathAndQuery;
}

QJsonArray StandinServices::getList(const QString& path)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(baseUrl().toString() + path));
    // A transfer with no progress for 30 seconds is aborted. That also emits finished, so the loop
    // below cannot wait forever.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonArray list = QJsonDocument::fromJson(reply->readAll()).array();
    reply->deleteLater();
    return list;
}

int StandinServices::post(const QString& path, const QByteArray& contentType, const QByteArray& body,
                          QByteArray* answer)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(baseUrl().toString() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (answer)
        *answer = reply->readAll();
    // Without an HTTP answer the attribute is an invalid QVariant, which toInt() turns into 0, so
    // a caller's comparison with 200 or 204 fails as it does for a wrong status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

QString StandinServices::signIn(const QString& email)
{
    const QByteArray form = "email=" + QUrl::toPercentEncoding(email) + "&password=secret";
    QByteArray page;
    if (post(QStringLiteral("/device/auth/signin"), "application/x-www-form-urlencoded", form, &page) != 200)
        return {};
    // The token is what stands between the colon and the closing tag. Without such a title there
    // is no match, and captured(1) is empty.
    static const QRegularExpression title(QStringLiteral("<title>deviceTokenReady:([^<]+)</title>"));
    return title.match(QString::fromUtf8(page)).captured(1);
}

bool StandinServices::issueToken(const QString& token, const QString& email)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("token"), token}, {QStringLiteral("email"), email}})
                                .toJson(QJsonDocument::Compact);
    return post(QStringLiteral("/__standin/tokens"), "application/json", body) == 204;
}

bool StandinServices::postPacket(const QString& name, const QByteArray& bytes, int status)
{
    QNetworkAccessManager manager;
    // The name goes into the path as it is, so it must already be fit for a URL. Name "a.bin" with
    // status 404 posts to /__standin/packet/a.bin?status=404.
    QNetworkRequest request(QUrl(baseUrl().toString() + QStringLiteral("/__standin/packet/") + name
                                 + QStringLiteral("?status=") + QString::number(status)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setTransferTimeout(30000);
    QNetworkReply* reply = manager.post(request, bytes);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // This is the outcome of the post itself, not the status asked for: both a broken connection
    // and an HTTP error answer set an error.
    const bool ok = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok;
}
