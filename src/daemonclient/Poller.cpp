#include "daemonclient/Poller.h"

#include "base/App.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"

#include <exception>
#include <optional>
#include <utility>

namespace tavrin {

Poller::Poller(int transferTimeoutMs) : mTransferTimeoutMs(transferTimeoutMs) {}

QString Poller::CheckTraceText() const
{
    return SubjectName() + QStringLiteral(".Check state = ") + QString::number(stateNumber());
}

void Poller::TraceEvent(const QString& suffix) const
{
    // A poller traces the same few events at every answer: each text is made once.
    for (const auto& [known, text] : mEventTraces) {
        if (known == suffix) {
            App::tracelog(text);
            return;
        }
    }
    const QString text = SubjectName() + suffix;
    if (mEventTraces.size() < kKeptEventTraces)
        mEventTraces.append({suffix, text});
    App::tracelog(text);
}

void Poller::Check()
{
    // The text depends on the state alone: it is made once for each.
    std::optional<QString>& trace = mCheckTraces[mState == States::Outstanding ? 1 : 0];
    if (!trace)
        trace = CheckTraceText();
    if (!trace->isEmpty())
        App::tracelog(*trace);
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
