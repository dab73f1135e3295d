#include "daemonclient/Status.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/DaemonRun.h"
#include "daemonclient/FailedRequestLog.h"

#include <iterator>
#include <utility>

namespace tavrin {

Status::Status()
{
    mTroubleWait.setSingleShot(true);
    mTroubleWait.setInterval(kConfirmRefusalMs);
    connect(&mTroubleWait, &QTimer::timeout, this, &Status::AskAfterTrouble);
    mStallWait.setSingleShot(true);
    mStallWait.setInterval(kStalledAfterMs);
    connect(&mStallWait, &QTimer::timeout, this, &Status::CheckStall);
    DaemonHttp::SetOutcomeNotice([this](const DaemonHttpReply& reply) { Heard(reply); });
}

Status::~Status()
{
    DaemonHttp::SetOutcomeNotice({});
}

QUrl Status::RequestUrl() const
{
    return mUrl.Get();
}

void Status::Check()
{
    // The poll's own tick is the clock: a daemon that is gone (refused) and one that has stalled
    // (its request still outstanding) both let the ticks pass without an answer.
    const bool answered = std::exchange(mAnsweredSinceTick, false);
    Poller::Check();
    if (answered)
        mTicksWithoutAnswer = 0;
    else if (mTicksWithoutAnswer < kSilentAfterTicks && ++mTicksWithoutAnswer == kSilentAfterTicks)
        SetAnswering(false, QStringLiteral("no answer from the daemon for ") + QString::number(kSilentAfterTicks)
                                + QStringLiteral(" polls"));
}

void Status::Heard(const DaemonHttpReply& reply)
{
    if (reply.hasStatus()) {
        Answered();
        return;
    }
    const bool refused = reply.error() == QNetworkReply::ConnectionRefusedError;
    // The daemon's end closed a connection a request waited on, as it does when it ends: the event
    // stream's long wait hears that first.
    const bool cut = reply.error() == QNetworkReply::RemoteHostClosedError && reply.requestSent();
    const qint64 sentAtMs = FailedRequestLog::NowMs() - reply.tookMs();
    const bool stale = mLastAnswerAtMs >= 0 && sentAtMs < mLastAnswerAtMs;
    // Held back, or refused by a port that nothing holds: each new connection is checked, so the
    // silence's latest request tells which, at no cost of its own.
    if (refused && !stale)
        SetHeldBack(reply.heldBack());
    if ((!refused && !cut) || !mAnswering || stale)
        return;
    if (refused && mConfirmFromMs >= 0 && sentAtMs >= mConfirmFromMs) {
        // Nothing listens where the daemon did, a moment after the trouble began: it is gone now,
        // not after the ticks of a stalled one.
        mTicksWithoutAnswer = kSilentAfterTicks;
        SetAnswering(false, mHeldBack.isEmpty() ? QStringLiteral("the daemon's port refuses connections")
                                                : QStringLiteral("nothing is sent to what listens on the daemon's port: ") + mHeldBack);
        return;
    }
    if (mConfirmFromMs < 0 && !mTroubleWait.isActive())
        mTroubleWait.start();
}

void Status::AskAfterTrouble()
{
    if (!mAnswering)
        return;
    mConfirmFromMs = FailedRequestLog::NowMs();
    // Not while the status request is outstanding: then the next refusal of any client's request
    // confirms the trouble.
    Poller::Check();
}

void Status::WillSend()
{
    if (mUnansweredSinceMs < 0)
        mUnansweredSinceMs = FailedRequestLog::NowMs();
    mStallWait.start();
}

void Status::CheckStall()
{
    // Ended meanwhile (its outcome was heard). (Any answer since it went out, to this request or
    // another, stopped the wait: a slow answer to this one alone is no stall.)
    if (state() != States::Outstanding || !mAnswering)
        return;
    mTicksWithoutAnswer = kSilentAfterTicks;
    SetAnswering(false, QStringLiteral("the status request has had no answer for ") + QString::number(kStalledAfterMs)
                            + QStringLiteral(" ms"));
}

void Status::SetAnswering(bool answering, const QString& why)
{
    if (answering == mAnswering)
        return;
    mAnswering = answering;
    // The debug log tells the silence when the window does.
    if (answering)
        FailedRequestLog::SilenceEnded();
    else
        FailedRequestLog::SilenceBegan(mUrl.Get(), mUnansweredSinceMs);
    App::tracelog(answering ? QStringLiteral("tavrin.Status: the daemon answers again") : QStringLiteral("tavrin.Status: ") + why);
    NotifyObservers(QVariantMap{{QStringLiteral("daemonAnswering"), answering}});
    if (answering)
        SetSilenceReason(QString());
}

void Status::SetHeldBack(const QString& why)
{
    if (why == mHeldBack)
        return;
    mHeldBack = why;
    NotifyObservers(QVariantMap{{QStringLiteral("daemonHeldBack"), why}});
}

void Status::SetSilenceReason(const QString& reason, SilenceSource source)
{
    if (reason.isEmpty())
        source = SilenceSource::Daemon;
    if ((reason == mSilenceReason && source == mSilenceSource) || (!reason.isEmpty() && mAnswering))
        return;
    mSilenceReason = reason;
    mSilenceSource = source;
    if (!reason.isEmpty())
        App::tracelog((source == SilenceSource::Keeper    ? QStringLiteral("tavrin.Status: the daemon's keeper cannot run it: ")
                       : source == SilenceSource::Missing ? QStringLiteral("tavrin.Status: the daemon's installation lacks ")
                       : source == SilenceSource::Gone    ? QStringLiteral("tavrin.Status: the profile's folder is gone: ")
                       : source == SilenceSource::Displaced
                           ? QStringLiteral("tavrin.Status: something else stands at the profile's folder: ")
                           : QStringLiteral("tavrin.Status: the daemon ended: "))
                      + reason);
    NotifyObservers(QVariantMap{{QStringLiteral("daemonSilenceReason"), reason}, {QStringLiteral("daemonSilenceSource"), int(source)}});
}

void Status::SetRefusing(bool refusing)
{
    if (refusing == mRefusing)
        return;
    mRefusing = refusing;
    App::tracelog(refusing ? QStringLiteral("tavrin.Status: the daemon refuses our requests (403): ")
                                 + (mAPIKey.isEmpty() ? QStringLiteral("no API key is held") : QStringLiteral("it does not take our API key"))
                           : QStringLiteral("tavrin.Status: the daemon takes our requests again"));
    NotifyObservers(QVariantMap{{QStringLiteral("daemonRefusing"), refusing}});
}

void Status::Answered()
{
    mAnsweredSinceTick = true;
    mTicksWithoutAnswer = 0;
    mUnansweredSinceMs = -1;
    mLastAnswerAtMs = FailedRequestLog::NowMs();
    // An answer settles any trouble: a later one is judged afresh.
    mTroubleWait.stop();
    mConfirmFromMs = -1;
    mStallWait.stop();
    SetAnswering(true);
    SetHeldBack(QString());
}

void Status::Event_PageReceived(int httpStatus, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    setState(States::Idle);
    // Any answer, this one too, was heard as an answer before it came here.
    if (httpStatus == 403) {
        // Refused for the key, as every request is before a sign-in: the daemon is there and says
        // so, which is no silence.
        SetRefusing(true);
        return;
    }
    if (!DaemonNetwork::IsValidUtf8(body))
        return;
    try {
        ReadMembers(AnswerObject::FromBody(body, QStringLiteral("The daemon's status is not a JSON object")));
    } catch (const RuntimeException&) {
        // A bad answer publishes nothing; the members read before the bad one stay stored.
        return;
    }
    SetRefusing(false);
    NotifyObservers(GetPayload());
}

void Status::ReadMembers(const AnswerObject& object)
{
    if (object.contains(QStringLiteral("alloc")))
        alloc = object.Integer(QStringLiteral("alloc"));
    if (object.contains(QStringLiteral("cpuPercent")))
        cpuPercent = object.Number(QStringLiteral("cpuPercent"));
    if (object.contains(QStringLiteral("discoveryEnabled")))
        discoveryEnabled = object.Boolean(QStringLiteral("discoveryEnabled"));
    if (object.contains(QStringLiteral("discoveryErrors")))
        discoveryErrors = object.ObjectAsMap(QStringLiteral("discoveryErrors"));
    if (object.contains(QStringLiteral("discoveryMethods")))
        discoveryMethods = object.Integer(QStringLiteral("discoveryMethods"));
    if (object.contains(QStringLiteral("goroutines")))
        goroutines = object.Integer(QStringLiteral("goroutines"));
    if (object.contains(QStringLiteral("guiAddressOverridden")))
        guiAddressOverridden = object.Boolean(QStringLiteral("guiAddressOverridden"));
    if (object.contains(QStringLiteral("myID"))) {
        myID = object.Text(QStringLiteral("myID"));
        mMyID = myID;
    }
    if (object.contains(QStringLiteral("pathSeparator")))
        pathSeparator = object.Text(QStringLiteral("pathSeparator"));
    if (object.contains(QStringLiteral("startTime"))) {
        startTime = object.Date(QStringLiteral("startTime"));
        // A new start time is a new daemon run: event positions and configuration copies are old.
        DaemonRun::GetInstance()->StartTimeSeen(object.Text(QStringLiteral("startTime")),
                                                startTime->toDateTime());
    }
    if (object.contains(QStringLiteral("sys")))
        sys = object.Integer(QStringLiteral("sys"));
    if (object.contains(QStringLiteral("tilde")))
        tilde = object.Text(QStringLiteral("tilde"));
    if (object.contains(QStringLiteral("uptime")))
        uptime = object.Integer(QStringLiteral("uptime"));
    if (object.contains(QStringLiteral("urVersionMax")))
        urVersionMax = object.Integer(QStringLiteral("urVersionMax"));
}

QVariantMap Status::GetPayload() const
{
    // In key order, as the map holds them.
    const std::pair<QString, QVariant> values[] = {
        {QStringLiteral("alloc"), alloc},
        {QStringLiteral("cpuPercent"), cpuPercent},
        {QStringLiteral("discoveryEnabled"), discoveryEnabled},
        {QStringLiteral("discoveryErrors"), discoveryErrors ? QVariant(*discoveryErrors) : QVariant()},
        {QStringLiteral("discoveryMethods"), discoveryMethods},
        {QStringLiteral("goroutines"), goroutines},
        {QStringLiteral("guiAddressOverridden"), guiAddressOverridden},
        {QStringLiteral("myID"), myID},
        {QStringLiteral("pathSeparator"), pathSeparator},
        {QStringLiteral("startTime"), startTime ? QVariant::fromValue(*startTime) : QVariant()},
        {QStringLiteral("sys"), sys},
        {QStringLiteral("tilde"), tilde},
        {QStringLiteral("uptime"), uptime},
        {QStringLiteral("urVersionMax"), urVersionMax},
    };
    // The map of the last payload gets the new values in place: no key is looked up or made
    // again, unless an observer still holds that payload.
    if (mPayload.size() == qsizetype(std::size(values))) {
        auto at = mPayload.begin();
        for (const auto& [key, value] : values) {
            if (at.key() != key)
                break;
            at.value() = value;
            ++at;
        }
        if (at == mPayload.end())
            return mPayload;
    }
    mPayload.clear();
    for (const auto& [key, value] : values)
        mPayload.insert(key, value);
    return mPayload;
}

} // namespace tavrin
