#pragma once

#include "common/DaemonUrl.h"
#include "daemonclient/AnswerObject.h"
#include "daemonclient/ConnectionService.h"
#include "daemonclient/Poller.h"
#include "daemonclient/SilenceSource.h"
#include "daemonclient/Singleton.h"

#include "common/DaemonTime.h"

#include <QList>
#include <QTimer>
#include <QVariantMap>

#include <optional>

namespace tavrin {

class DaemonHttpReply;

// Fetches the daemon's status object, keeps its members, stores the daemon's own device ID in
// tavrin::mMyID and publishes the kept values as the fourteen-key status payload.
class Status : public Poller, public Singleton<Status> {
    Q_OBJECT
public:
    Status();
    ~Status() override;

    // The members of the last answers, each as the last answer that held it gave it.
    qint64 alloc = 0;
    double cpuPercent = 0;
    bool discoveryEnabled = false;
    std::optional<QVariantMap> discoveryErrors;
    qint64 discoveryMethods = 0;
    qint64 goroutines = 0;
    bool guiAddressOverridden = false;
    QString myID;
    QString pathSeparator;
    std::optional<DaemonTime> startTime;
    qint64 sys = 0;
    QString tilde;
    qint64 uptime = 0;
    qint64 urVersionMax = 0;

    // The payload: all fourteen keys; "discoveryErrors" and "startTime" hold no value until an
    // answer has held them.
    QVariantMap GetPayload() const;

    // Ticks in a row that may pass without an answer to any request before the daemon counts as
    // not answering.
    static constexpr int kSilentAfterTicks = 3;
    // A refused connection makes the daemon silent only when it is confirmed: a request sent
    // this long after the first sign of trouble (a refusal, or a connection cut while a request
    // waited on it) is refused too. The status is asked then. A port reset for a moment is no death.
    static constexpr int kConfirmRefusalMs = 600;
    // A status request unanswered this long, while no other request was answered since it went
    // out, is a sign of its own: the daemon has stalled (stopped, or hung), which refuses nothing.
    // A daemon at work answers it in a few milliseconds.
    static constexpr int kStalledAfterMs = 2000;
    // The poll: also notes whether the daemon answered since the last tick.
    void Check() override;
    // False once kSilentAfterTicks ticks passed without an answer, once a refusal is confirmed,
    // or once a status request has stalled; true again at the next answer to any request, whatever its HTTP status.
    // Each change is published alone as {"daemonAnswering": bool}, before the answer that ends a
    // silence reaches its client.
    bool IsAnswering() const { return mAnswering; }
    // True while the daemon's answers to the status request are refusals of the key we send (403):
    // without a key (no sign-in) or with one it no longer takes. Such an answer is an answer: the
    // daemon counts as answering. Each change is published alone as {"daemonRefusing": bool}.
    bool IsRefusing() const { return mRefusing; }
    // While the daemon is not answering: why (one line of outside text, shown as the box shows
    // it), "" when nothing says: the daemon's own reason for ending as its error log holds it, the
    // word of its keeper, which cannot run it, or the path of what is missing of the installation.
    // Each change is published alone as {"daemonSilenceReason": text, "daemonSilenceSource":
    // source as an int}; an answer clears it.
    void SetSilenceReason(const QString& reason, SilenceSource source = SilenceSource::Daemon);
    QString SilenceReason() const { return mSilenceReason; }
    SilenceSource SilenceFrom() const { return mSilenceSource; }
    // Why the connection check held the latest request back (DaemonHttpReply::heldBack): something
    // listens on the daemon's port and is not proven the user's daemon, so it is sent nothing and
    // stays silent to us. "" once a request is answered or refused by a port that nothing holds.
    // Each change is published alone as {"daemonHeldBack": text}.
    QString HeldBack() const { return mHeldBack; }

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.Status"); }
    QUrl RequestUrl() const override;
    void WillSend() override;
    void Event_PageReceived(int httpStatus, const QByteArray& body) override;

private:
    void ReadMembers(const AnswerObject& object);
    // why: for the trace, what made the daemon silent.
    void SetAnswering(bool answering, const QString& why = QString());
    // Every request's outcome, any client's, as it ends.
    void Heard(const DaemonHttpReply& reply);
    // kConfirmRefusalMs after the first sign of trouble.
    void AskAfterTrouble();
    // kStalledAfterMs after a status request went out.
    void CheckStall();
    void SetRefusing(bool refusing);
    void SetHeldBack(const QString& why);
    // The daemon answered a request: the silence count starts over.
    void Answered();
    // Made once for the connection settings in use.
    mutable DaemonUrl mUrl {QStringLiteral("/rest/system/status")};
    // The last payload, whose values the next one replaces.
    mutable QVariantMap mPayload;
    bool mAnswering = true;
    bool mRefusing = false;
    QString mSilenceReason;
    SilenceSource mSilenceSource = SilenceSource::Daemon;
    QString mHeldBack;
    bool mAnsweredSinceTick = false;
    int mTicksWithoutAnswer = 0;
    // When the first status request since the last answer went out (-1: none yet): a silence is
    // counted from there.
    qint64 mUnansweredSinceMs = -1;
    // When the last answer came (-1: none yet): a failure of a request sent before it is old news.
    qint64 mLastAnswerAtMs = -1;
    // Runs from the first sign of trouble since the last answer to AskAfterTrouble.
    QTimer mTroubleWait;
    // From when a refusal confirms the trouble (-1: not yet).
    qint64 mConfirmFromMs = -1;
    // Runs from each status request's start to CheckStall; any answer stops it.
    QTimer mStallWait;
};

} // namespace tavrin
