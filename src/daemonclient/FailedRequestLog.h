#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tavrin {

class DaemonHttpReply;

// What the debug log says about a daemon that stops answering. The status poller decides when
// the daemon counts as silent (the window says so at that moment); this log then writes one line
// naming the first request that went unanswered, its cause and how long ago it went out, and one
// line when the daemon answers any request again, with how many requests ended without an
// answer and how long the silence lasted, both counted from that first request. A daemon that
// stays silent thus gives two lines however long it stays so and however many pollers ask it,
// and an answer outside a silence costs one test.
class FailedRequestLog {
public:
    // Every request's outcome, as it finishes.
    static void Note(const DaemonHttpReply& reply, const QByteArray& method);
    // The status poller's verdicts. statusUrl and statusSentAtMs (NowMs, -1 if none) are those of
    // its first request since the daemon's last answer.
    static void SilenceBegan(const QUrl& statusUrl, qint64 statusSentAtMs);
    static void SilenceEnded();
    // The monotonic clock the send times are read on, in ms.
    static qint64 NowMs();
    static void ResetForTests();

private:
    static FailedRequestLog& Get();
    void Failed(const DaemonHttpReply& reply, const QByteArray& method);

    bool mTold = false;
    qint64 mFailures = 0;
    // The earliest request among those that ended without an answer since the last answer.
    qint64 mFirstSentAtMs = -1;
    QUrl mFirstUrl;
    QString mFirstWhat;
    // Once told: when the first unanswered request went out, and where.
    qint64 mSilentSinceMs = -1;
    QUrl mSilentUrl;
};

} // namespace tavrin
