#pragma once

#include "daemonclient/States.h"
#include "base/SubjectInterface.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace tavrin {

class DaemonHttpReply;

// The frame of the daemon's REST pollers: one GET at a time on the daemon's shared request
// path, a transfer time-out on every request, and the routing of each finished reply:
// a reply that carries an HTTP status goes to PageReceived whatever the code, a reply without
// one (refused, reset, timed out) to Error. Each poller adds its URL, its parse and its payload.
class Poller : public QObject, public SubjectInterface {
    Q_OBJECT
public:
    static constexpr int kDefaultTransferTimeoutMs = 30000;
    // The most of one answer that is read: a longer one is cut there, so a runaway answer can
    // neither hold the window while it is parsed nor grow the memory without bound.
    static constexpr qsizetype kMostAnswerBytes = 8 * 1024 * 1024;

    // One poll: writes the check trace line, then sends one GET unless the application is
    // closing, a request is outstanding or the poller has nothing to ask.
    virtual void Check();

    States state() const { return mState; }
    qint64 stateNumber() const { return qint64(mState); }

    int transferTimeoutMs() const { return mTransferTimeoutMs; }
    void setTransferTimeoutMs(int ms) { mTransferTimeoutMs = ms; }

protected:
    explicit Poller(int transferTimeoutMs = kDefaultTransferTimeoutMs);

    // The trace line of Check; the default is the dotted name, ".Check state = " and the state.
    // An empty text writes no line. It may depend on the state only: it is asked once for each.
    virtual QString CheckTraceText() const;
    // The full URL of the next request (base URL, path and query).
    virtual QUrl RequestUrl() const = 0;
    // Further reasons not to send, tested after the closing and state tests.
    virtual bool ShouldSend() const { return true; }
    // Called just before a request is sent.
    virtual void WillSend() {}
    // The reply to the request; the state is still Outstanding on entry.
    virtual void Event_PageReceived(int httpStatus, const QByteArray& body) = 0;
    // The request ended without a reply. The default traces ".Error" and returns to Idle.
    virtual void Event_Error();

    void setState(States state) { mState = state; }
    void TraceEvent(const QString& suffix) const;
    // Within PageReceived: the body is the first kMostAnswerBytes of a longer answer. A handler
    // that does not look reads it as the truncated answer it is.
    bool answerCut() const { return mAnswerCut; }

private:
    void OnFinished(DaemonHttpReply* reply);

    States mState = States::Idle;
    int mTransferTimeoutMs;
    QPointer<DaemonHttpReply> mReply;
    bool mAnswerCut = false;
    bool mCutTraced = false;
    // CheckTraceText for Idle and for Outstanding, once asked.
    std::optional<QString> mCheckTraces[2];
    // The texts of TraceEvent by suffix, for the first few suffixes.
    static constexpr qsizetype kKeptEventTraces = 4;
    mutable QList<QPair<QString, QString>> mEventTraces;
};

} // namespace tavrin
