#include "daemonclient/Poller.h"

#include "base/App.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"

#include <exception>
#include <utility>

namespace tavrin {

Poller::Poller(int transferTimeoutMs) : mTransferTimeoutMs(transferTimeoutMs) {}

QString Poller::CheckTraceText() const
{
    return SubjectName() + QStringLiteral(".Check state = ") + QString::number(stateNumber());
}

void Poller::TraceEvent(const QString& suffix) const
{
    App::tracelog(SubjectName() + suffix);
}

void Poller::Check()
{
    if (const QString trace = CheckTraceText(); !trace.isEmpty())
        App::tracelog(trace);
    if (App::IsClosing || mState == States::Outstanding || !ShouldSend())
        return;
    mState = States::Outstanding;
    WillSend();

    DaemonHttpReply* reply = DaemonHttp::GetWithKey(RequestUrl(), mTransferTimeoutMs, this, kMostAnswerBytes);
    mReply = reply;
    connect(reply, &DaemonHttpReply::finished, this, [this, reply] { OnFinished(reply); });
}

void Poller::Event_Error()
{
    TraceEvent(QStringLiteral(".Error"));
    mState = States::Idle;
}

void Poller::OnFinished(DaemonHttpReply* reply)
{
    reply->deleteLater();
    if (mReply == reply)
        mReply = nullptr;
    // The slot is free before the handler runs, whatever it does with the reply; an observer
    // that polls again from its Update then really sends.
    mState = States::Idle;
    // Nothing may escape into the event loop: a failure ends this reply's handling only.
    mAnswerCut = reply->isCut();
    if (mAnswerCut && !std::exchange(mCutTraced, true))
        App::tracelog(SubjectName() + QStringLiteral(".PageReceived: an answer longer than ")
                      + QString::number(kMostAnswerBytes) + QStringLiteral(" bytes was cut there"));
    try {
        if (reply->hasStatus())
            Event_PageReceived(reply->status(), reply->body());
        else
            Event_Error();
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in ") + SubjectName()
                      + QStringLiteral(".PageReceived"));
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                      + SubjectName() + QStringLiteral(".PageReceived"));
    }
}

} // namespace tavrin
