#include "daemonclient/DaemonHttp.h"

#include "base/App.h"
#include "base/ApplicationScoped.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/ConnectionReread.h"
#include "daemonclient/CurlDescriptors.h"
#include "daemonclient/CurlRequestParts.h"
#include "daemonclient/DaemonHttpReply.h"
#include "daemonclient/DaemonTrust.h"
#include "daemonclient/FailedRequestLog.h"
#include "platform/ConnectionEnds.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTimer>
#include <QVarLengthArray>

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace tavrin {

using platform::ConnectionEnds;

namespace {
// Large enough that a daemon answer of ordinary size arrives in one read, and a burst of events
// in a few.
constexpr long kReadBufferBytes = 256 * 1024;
// Idle handles kept for the next requests, so their buffers are not made anew each time.
constexpr size_t kSpareHandles = 4;
// The most room made ahead for an answer's body on its announced size.
constexpr qint64 kMostReservedBytes = 64 * 1024 * 1024;
// Room past the announced end: the JSON parser reads ahead up to this far, and a body that has
// the room is parsed where it lies instead of copied.
constexpr qint64 kReadAheadBytes = 64;

// Secrets go only to the daemon we supervise: DaemonTrust vouches for each new connection first.
DaemonHttp::ConnectionCheck& checkSlot()
{
    static DaemonHttp::ConnectionCheck check = [](const ConnectionEnds& ends, QString* why) {
        return DaemonTrust::MaySendSecrets(ends, why);
    };
    return check;
}

DaemonHttp::OutcomeNotice& noticeSlot()
{
    static DaemonHttp::OutcomeNotice notice;
    return notice;
}

QPair<QByteArray, QByteArray> KeyHeader()
{
    return {"X-API-Key", mAPIKey.toUtf8()};
}

bool IsLoopback(const char* address)
{
    const QHostAddress host(QString::fromLatin1(address ? address : ""));
    return !host.isNull() && host.isLoopback();
}
} // namespace

// Drives libcurl's multi interface from Qt's loop: a socket notifier for each direction curl
// waits on, one timer for curl's time-outs. curl is never called from within its own callbacks.
class DaemonHttp::Engine : public QObject {
public:
    Engine()
    {
        [[maybe_unused]] static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        mMulti = CurlDescriptors::NewMulti();
        curl_multi_setopt(mMulti, CURLMOPT_SOCKETFUNCTION, &Engine::OnSocket);
        curl_multi_setopt(mMulti, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(mMulti, CURLMOPT_TIMERFUNCTION, &Engine::OnTimer);
        curl_multi_setopt(mMulti, CURLMOPT_TIMERDATA, this);
        curl_multi_setopt(mMulti, CURLMOPT_MAXCONNECTS, 4L);
        mTimer.setSingleShot(true);
        mClock.start();
        connect(&mTimer, &QTimer::timeout, this, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~Engine() override
    {
        const auto replies = mRunning;
        for (DaemonHttpReply* reply : replies)
            Remove(reply);
        for (CURL* handle : mSpare)
            curl_easy_cleanup(handle);
        // Closes the kept connections; the socket callback still finds this engine.
        curl_multi_cleanup(mMulti);
        for (auto it = mWatches.begin(); it != mWatches.end(); ++it) {
            delete it->read;
            delete it->write;
        }
    }

    static Engine& Get()
    {
        auto& slot = Slot();
        if (!slot)
            slot = std::make_unique<Engine>();
        return *slot;
    }

    // Connections and notifiers go while the application object still exists.
    static std::unique_ptr<Engine>& Slot() { return ApplicationScoped<std::unique_ptr<Engine>>::Value(); }

    void Start(DaemonHttpReply* reply, const Request& request)
    {
        reply->mRequest = request;
        Launch(reply);
    }

    // Sends the reply's request as it stands now.
    void Launch(DaemonHttpReply* reply)
    {
        const Request& request = reply->mRequest;
        CURL* handle = nullptr;
        if (!mSpare.empty()) {
            handle = mSpare.back();
            mSpare.pop_back();
        } else {
            handle = curl_easy_init();
            SetLastingOptions(handle);
        }
        reply->mHandle = handle;
        reply->mMostBodyBytes = request.mostBodyBytes;
        reply->mHeaders = mParts.HeaderList(request.headers);

        if (CURLU* parsed = mParts.ParsedUrl(request.url)) {
            curl_easy_setopt(handle, CURLOPT_CURLU, parsed);
        } else {
            // curl's own reading of it gives its own error (curl copies the text).
            curl_easy_setopt(handle, CURLOPT_CURLU, nullptr);
            curl_easy_setopt(handle, CURLOPT_URL, request.url.toEncoded().constData());
        }
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(qMax(1, request.transferTimeoutMs)));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(reply->mHeaders));
        curl_easy_setopt(handle, CURLOPT_PRIVATE, reply);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, reply);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, reply);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, reply);
        // A spare handle last sent a plain GET (see Remove), or nothing.
        if (request.method != "GET") {
            if (request.method != "POST")
                curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.constData());
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
        }
        mRunning.append(reply);
        // curl asks for its first step through the timer, so nothing finishes within Send.
        curl_multi_add_handle(mMulti, handle);
        ArmTimer();
    }

    // Takes the reply's transfer out of curl and frees what it held; no signal.
    void Remove(DaemonHttpReply* reply)
    {
        mRunning.removeOne(reply);
        CURL* handle = static_cast<CURL*>(reply->mHandle);
        if (!handle)
            return;
        curl_multi_remove_handle(mMulti, handle);
        ArmTimer();
        mParts.Free(static_cast<curl_slist*>(reply->mHeaders));
        reply->mHandle = nullptr;
        reply->mHeaders = nullptr;
        if (mRunning.isEmpty())
            mParts.Release();
        if (mSpare.size() < kSpareHandles) {
            // Most requests are plain GETs: their handle keeps its settings for the next one,
            // any other starts again from curl's defaults.
            if (reply->mRequest.method != "GET") {
                curl_easy_reset(handle);
                SetLastingOptions(handle);
            }
            mSpare.push_back(handle);
        } else {
            curl_easy_cleanup(handle);
        }
    }

    void ClearCheckedConnections() { mChecked.clear(); }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    // The settings every request shares, made once for each handle.
    void SetLastingOptions(CURL* handle)
    {
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // The daemon is local: no proxy from the environment. The exceptions to a proxy are not
        // read from it either (curl would look them up for every request).
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReadBufferBytes);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Engine::OnData);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Engine::OnHeader);
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &Engine::OnConnectionReady);
        curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &Engine::OnClose);
        curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, this);
        CurlDescriptors::Apply(handle);
    }

    static int OnSocket(CURL*, curl_socket_t fd, int what, void* self, void*)
    {
        static_cast<Engine*>(self)->Watch_(fd, what);
        return 0;
    }

    // curl names its next time-out several times within one call (a request added, sent, ended):
    // only the last one counts, and it is applied once that call has returned.
    static int OnTimer(CURLM*, long timeoutMs, void* self)
    {
        auto* engine = static_cast<Engine*>(self);
        engine->mWantedTimeoutMs = timeoutMs;
        engine->mTimeoutNamed = true;
        return 0;
    }

    // Re-arming a timer costs a round through the event dispatcher; one that already runs out
    // at the time curl names, or a little after it as a coarse timer may, is kept. Called after
    // every call into curl.
    void ArmTimer()
    {
        if (!std::exchange(mTimeoutNamed, false))
            return;
        if (mWantedTimeoutMs < 0) {
            if (mTimer.isActive())
                mTimer.stop();
            return;
        }
        const qint64 wanted = qMin(qint64(mWantedTimeoutMs), qint64(INT_MAX));
        const qint64 deadline = mClock.elapsed() + wanted;
        if (mTimer.isActive() && mDeadline >= deadline && mDeadline - deadline <= wanted / 20)
            return;
        mDeadline = deadline;
        mTimer.start(int(wanted));
    }

    static size_t OnData(char* data, size_t size, size_t count, void* replyData)
    {
        auto* reply = static_cast<DaemonHttpReply*>(replyData);
        const qsizetype length = qsizetype(size * count);
        const qsizetype most = reply->mMostBodyBytes;
        if (most > 0 && reply->mBody.size() + length > most) {
            // Past the bound: keep what fits and end the transfer (curl takes the short count so).
            reply->mBody.append(data, most - reply->mBody.size());
            reply->mCut = true;
            return 0;
        }
        reply->mBody.append(data, length);
        return size * count;
    }

    // Only a header block that reached its blank line makes an answer: curl takes a connection
    // closed within the headers for the end of an answer without a body.
    static size_t OnHeader(char* data, size_t size, size_t count, void* replyData)
    {
        auto* reply = static_cast<DaemonHttpReply*>(replyData);
        const size_t length = size * count;
        // A daemon answer has a dozen header lines: each is told apart by its first letter before
        // it is compared whole.
        switch (length > 0 ? data[0] : 0) {
        case '\r':
        case '\n':
            if ((length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n'))
                reply->mHeadersEnded = true;
            break;
        case 'H':
            if (length > 5 && std::memcmp(data, "HTTP/", 5) == 0)
                reply->mHeadersEnded = false; // a further header block (after an interim answer)
            break;
        case 'C':
        case 'c':
            if (length > 15 && qstrnicmp(data, "content-length:", 15) == 0)
                ReserveBody(reply, QByteArray::fromRawData(data + 15, qsizetype(length - 15)));
            break;
        default:
            break;
        }
        return length;
    }

    // A body of several megabytes grown piece by piece is copied again and again; its announced
    // size is room enough from the start. The announcement is only a hint, so a large one is not
    // believed beyond a bound.
    static void ReserveBody(DaemonHttpReply* reply, const QByteArray& value)
    {
        bool ok = false;
        const qint64 announced = value.trimmed().toLongLong(&ok);
        if (!ok)
            return;
        qint64 room = qMin(announced, kMostReservedBytes);
        if (reply->mMostBodyBytes > 0)
            room = qMin(room, qint64(reply->mMostBodyBytes));
        if (room + kReadAheadBytes > reply->mBody.capacity())
            reply->mBody.reserve(qsizetype(room + kReadAheadBytes));
    }

    static int OnConnectionReady(void* data, char* daemonAddress, char* localAddress, int daemonPort, int localPort)
    {
        const ConnectionCheck& check = checkSlot();
        Engine* engine = Slot().get();
        if (!engine)
            return CURL_PREREQFUNC_OK;
        const char* localText = localAddress ? localAddress : "";
        const char* daemonText = daemonAddress ? daemonAddress : "";
        // A kept connection is known by curl's own texts of its ends, without reading addresses.
        for (const CheckedConnection& checked : std::as_const(engine->mChecked)) {
            if (checked.ends.localPort == localPort && checked.ends.remotePort == daemonPort
                && checked.localText == localText && checked.remoteText == daemonText)
                return CURL_PREREQFUNC_OK;
        }
        const ConnectionEnds ends {QHostAddress(QString::fromLatin1(localText)), quint16(localPort),
                                   QHostAddress(QString::fromLatin1(daemonText)), quint16(daemonPort)};
        // Whatever came back on it would be our own request: no check makes that an answer.
        if (ends.ReachedItself()) {
            static bool told = false;
            if (!std::exchange(told, true))
                App::tracelog(QStringLiteral("Nothing sent to the daemon's port %1: the connection met itself, as "
                                             "nothing listens there and the port is one the system gives out")
                                  .arg(daemonPort));
            return CURL_PREREQFUNC_ABORT;
        }
        if (!check)
            return CURL_PREREQFUNC_OK;
        bool allowed = false;
        try {
            // The daemon we supervise listens on this machine; a secret never leaves it.
            if (!IsLoopback(daemonAddress)) {
                static bool told = false;
                if (!std::exchange(told, true))
                    App::tracelog(QStringLiteral("Nothing sent to the daemon's address: it is not on this machine"));
            } else
                allowed = check(ends, &static_cast<DaemonHttpReply*>(data)->mHeldBack);
        } catch (const std::exception& e) {
            App::tracelog(QStringLiteral("The daemon connection check failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            App::tracelog(QStringLiteral("The daemon connection check failed"));
        }
        if (!allowed) {
            // curl closes the connection of a transfer that failed before its end, so nothing is
            // ever sent on it.
            return CURL_PREREQFUNC_ABORT;
        }
        engine->mChecked.append({ends, QByteArray(localText), QByteArray(daemonText)});
        return CURL_PREREQFUNC_OK;
    }

    static int OnClose(void* self, curl_socket_t fd)
    {
        auto* engine = static_cast<Engine*>(self);
        const ConnectionEnds ends = ConnectionEnds::Of(fd);
        if (ends.ReachedItself())
            ConnectionEnds::ResetOnClose(fd);
        // A reset connection no longer knows its peer: every checked one from its local end goes
        // (a kept one beside it is merely checked again).
        engine->mChecked.removeIf([&ends](const CheckedConnection& entry) {
            const ConnectionEnds& checked = entry.ends;
            return checked.local == ends.local && checked.localPort == ends.localPort
                   && (ends.remote.isNull() || (checked.remote == ends.remote && checked.remotePort == ends.remotePort));
        });
        // The descriptor's number may come back with the next connection: its notifiers go first.
        engine->Forget(fd);
        return ::close(fd);
    }

    void Forget(curl_socket_t fd)
    {
        const auto it = mWatches.find(fd);
        if (it == mWatches.end())
            return;
        // May be the notifier whose signal is running: disable now, delete from the loop.
        for (QSocketNotifier* notifier : {it->read, it->write}) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
        mWatches.erase(it);
    }

    void Watch_(curl_socket_t fd, int what)
    {
        if (what == CURL_POLL_REMOVE) {
            // curl stops watching a kept-alive connection between requests: its notifiers rest,
            // disabled, until the next request on it or until it is closed.
            const auto it = mWatches.find(fd);
            if (it == mWatches.end())
                return;
            for (QSocketNotifier* notifier : {it->read, it->write}) {
                if (notifier && notifier->isEnabled())
                    notifier->setEnabled(false);
            }
            return;
        }
        Watch& watch = mWatches[fd];
        Toggle(watch.read, fd, QSocketNotifier::Read, CURL_CSELECT_IN, what & CURL_POLL_IN);
        Toggle(watch.write, fd, QSocketNotifier::Write, CURL_CSELECT_OUT, what & CURL_POLL_OUT);
    }

    void Toggle(QSocketNotifier*& notifier, curl_socket_t fd, QSocketNotifier::Type type, int select, bool on)
    {
        if (!notifier) {
            if (!on)
                return;
            notifier = new QSocketNotifier(fd, type, this);
            connect(notifier, &QSocketNotifier::activated, this, [this, fd, select] { Act(fd, select); });
        }
        if (notifier->isEnabled() != on)
            notifier->setEnabled(on);
    }

    void Act(curl_socket_t fd, int select)
    {
        int running = 0;
        curl_multi_socket_action(mMulti, fd, select, &running);
        // curl names a time-out only when it differs from the last one named: a timer that ran
        // out before curl's time (as a coarse one may) would otherwise never be armed again.
        if (fd == CURL_SOCKET_TIMEOUT && !mTimeoutNamed && curl_multi_timeout(mMulti, &mWantedTimeoutMs) == CURLM_OK)
            mTimeoutNamed = true;
        ArmTimer();
        Collect();
    }

    // Hands every ended transfer to its reply, after curl is done with this step.
    void Collect()
    {
        QVarLengthArray<QPointer<DaemonHttpReply>, 4> ended;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(mMulti, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            DaemonHttpReply* reply = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &reply);
            if (!reply)
                continue;
            Conclude(reply, message->data.result);
            ended.append(reply);
        }
        // A request the daemon never acted on goes once more when its key or port has changed
        // meanwhile; its caller hears only the outcome of that.
        ended.removeIf([this](const QPointer<DaemonHttpReply>& reply) { return reply && Retarget(reply); });
        // Most often one ends alone, and sorting it would only cost a buffer.
        if (ended.size() > 1)
            std::stable_partition(ended.begin(), ended.end(),
                                  [](const QPointer<DaemonHttpReply>& reply) { return reply && reply->hasStatus(); });
        for (const QPointer<DaemonHttpReply>& reply : ended) {
            if (!reply)
                continue;
            FailedRequestLog::Note(*reply, reply->mRequest.method);
            if (noticeSlot()) {
                const OutcomeNotice notice = noticeSlot();
                notice(*reply);
                // What heard of it may have dropped this request meanwhile.
                if (!reply)
                    continue;
            }
            emit reply->finished();
        }
    }

    void Conclude(DaemonHttpReply* reply, CURLcode result)
    {
        CURL* handle = static_cast<CURL*>(reply->mHandle);
        long requestBytes = 0;
        curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestBytes);
        // A connection that could not be made carried nothing; an attempt before it on a kept
        // connection the daemon had already closed reached nobody either.
        reply->mRequestSent = requestBytes > 0 && result != CURLE_COULDNT_CONNECT && result != CURLE_COULDNT_RESOLVE_HOST
                              && result != CURLE_ABORTED_BY_CALLBACK;
        // An answer cut at its bound ends as a failed write, yet has its status and its first bytes.
        const bool ended = result == CURLE_OK || (reply->mCut && result == CURLE_WRITE_ERROR);
        if (ended && reply->mHeadersEnded) {
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            reply->mStatus = int(status);
        }
        if (reply->mStatus <= 0) {
            curl_off_t tookUs = 0;
            reply->mTookMs = curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &tookUs) == CURLE_OK ? tookUs / 1000 : 0;
            reply->mStatus = 0;
            reply->mBody.clear();
            reply->mCut = false;
            Describe(reply, result == CURLE_OK ? CURLE_PARTIAL_FILE : result);
        }
        reply->mFinished = true;
        Remove(reply);
    }

    // A 403 to a request that carried the key, or a connection that was refused (also by our
    // check): in both the daemon did nothing with the request, so sending it again is safe. It is
    // sent again once, when config.xml, read again, names a key or port other than the one it went
    // with. True when it went again. A request that may not go again still has config.xml read.
    bool Retarget(DaemonHttpReply* reply)
    {
        if (reply->mResent)
            return false;
        Request& request = reply->mRequest;
        qsizetype keyAt = -1;
        for (qsizetype i = 0; i < request.headers.size(); ++i) {
            if (qstricmp(request.headers.at(i).first.constData(), "X-API-Key") == 0)
                keyAt = i;
        }
        const bool unreachable = !reply->hasStatus() && reply->mError == QNetworkReply::ConnectionRefusedError;
        const bool keyRefused = reply->mStatus == 403 && keyAt >= 0;
        if (!unreachable && !keyRefused)
            return false;
        // A change found is announced as a new run, and a client that hears of it may drop its
        // request: then there is nothing left to hand over.
        const QPointer<DaemonHttpReply> alive(reply);
        ConnectionReread::AfterFailure(unreachable ? ConnectionReread::Cause::Unreachable
                                                   : ConnectionReread::Cause::KeyRefused);
        if (!alive)
            return true;
        if (!request.resendAfterReread)
            return false;
        bool changed = false;
        const QByteArray key = mAPIKey.toUtf8();
        if (keyAt >= 0 && !key.isEmpty() && request.headers.at(keyAt).second != key) {
            request.headers[keyAt].second = key;
            changed = true;
        }
        if (unreachable && request.url.host() == mHost && mPort >= 1 && mPort <= 65535 && request.url.port() != mPort) {
            request.url.setPort(int(mPort));
            changed = true;
        }
        if (!changed)
            return false;
        reply->mResent = true;
        reply->mUrl = request.url;
        reply->mStatus = 0;
        reply->mBody.clear();
        reply->mError = QNetworkReply::NoError;
        reply->mErrorString.clear();
        reply->mHeldBack.clear();
        reply->mFinished = false;
        reply->mHeadersEnded = false;
        Launch(reply);
        return true;
    }

    static void Describe(DaemonHttpReply* reply, CURLcode result)
    {
        using E = QNetworkReply::NetworkError;
        auto set = [reply](E error, const QString& text) {
            reply->mError = error;
            reply->mErrorString = text;
        };
        switch (result) {
        // A connection the check held back fails as a refused one does, with the check's reason.
        case CURLE_ABORTED_BY_CALLBACK:
        case CURLE_COULDNT_CONNECT:
            set(E::ConnectionRefusedError, reply->mHeldBack.isEmpty() ? QStringLiteral("Connection refused")
                                                                      : QStringLiteral("Nothing was sent to what listens on the daemon's port: ") + reply->mHeldBack);
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            set(E::HostNotFoundError, QStringLiteral("Host ") + reply->mUrl.host() + QStringLiteral(" not found"));
            break;
        case CURLE_OPERATION_TIMEDOUT:
            set(E::TimeoutError, QStringLiteral("Operation timed out"));
            break;
        case CURLE_PARTIAL_FILE:
            set(E::RemoteHostClosedError, QStringLiteral("Connection closed before the whole answer arrived"));
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            set(E::RemoteHostClosedError, QStringLiteral("Connection closed"));
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            set(E::ProtocolUnknownError, QStringLiteral("Protocol \"") + reply->mUrl.scheme()
                                             + QStringLiteral("\" is unknown"));
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            set(E::SslHandshakeFailedError, QStringLiteral("SSL handshake failed"));
            break;
        case CURLE_WEIRD_SERVER_REPLY:
            set(E::ProtocolFailure, QStringLiteral("The answer is not HTTP"));
            break;
        default:
            set(E::UnknownNetworkError, QString::fromUtf8(curl_easy_strerror(result)));
            break;
        }
    }

    CURLM* mMulti = nullptr;
    QTimer mTimer;
    QElapsedTimer mClock;
    // When mTimer runs out, on mClock.
    qint64 mDeadline = 0;
    long mWantedTimeoutMs = -1;
    bool mTimeoutNamed = false;
    QHash<curl_socket_t, Watch> mWatches;
    // The connections vouched for, until they close. All four ends tell a kept one from a new one:
    // the same local port may serve connections to different destinations at once.
    struct CheckedConnection {
        ConnectionEnds ends;
        QByteArray localText;
        QByteArray remoteText;
    };
    QList<CheckedConnection> mChecked;
    QList<DaemonHttpReply*> mRunning;
    std::vector<CURL*> mSpare;
    // Outlives the handles pointing into it, which the destructor cleans up.
    CurlRequestParts mParts;
};

DaemonHttpReply* DaemonHttp::Send(const Request& request, QObject* parent)
{
    auto* reply = new DaemonHttpReply(request.url, parent);
    Engine::Get().Start(reply, request);
    return reply;
}

DaemonHttpReply* DaemonHttp::Get(const QUrl& url, QList<QPair<QByteArray, QByteArray>> headers,
                                 int transferTimeoutMs, QObject* parent)
{
    Request request;
    request.url = url;
    request.headers = std::move(headers);
    request.transferTimeoutMs = transferTimeoutMs;
    return Send(request, parent);
}

DaemonHttpReply* DaemonHttp::GetWithKey(const QUrl& url, int transferTimeoutMs, QObject* parent,
                                        qsizetype mostBodyBytes)
{
    Request request;
    request.url = url;
    request.headers = {KeyHeader()};
    request.transferTimeoutMs = transferTimeoutMs;
    request.mostBodyBytes = mostBodyBytes;
    return Send(request, parent);
}

DaemonHttp::Request DaemonHttp::JsonRequest(const QByteArray& method, const QUrl& url, int transferTimeoutMs)
{
    Request request;
    request.method = method;
    request.url = url;
    request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}, KeyHeader()};
    request.transferTimeoutMs = transferTimeoutMs;
    return request;
}

void DaemonHttp::SetNewConnectionCheck(ConnectionCheck check)
{
    checkSlot() = std::move(check);
    if (Engine* engine = Engine::Slot().get())
        engine->ClearCheckedConnections();
}

void DaemonHttp::SetOutcomeNotice(OutcomeNotice notice)
{
    noticeSlot() = std::move(notice);
}

void DaemonHttp::ResetForTests()
{
    Engine::Slot().reset();
    ConnectionReread::ResetForTests();
    FailedRequestLog::ResetForTests();
}

void DaemonHttp::Abandon(DaemonHttpReply* reply)
{
    if (Engine* engine = Engine::Slot().get())
        engine->Remove(reply);
}

} // namespace tavrin
