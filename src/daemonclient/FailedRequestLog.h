#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace tavrin {

class DaemonHttpReply;

// What the debug log says about requests to the daemon that get no answer (refused, reset,
// timed out, cut short): one line when the first of them fails, naming the request and the
// cause, and one when an answer comes again, with how many failed meanwhile and for how long.
// A daemon that stays silent thus gives two lines however long it stays so and however many
// pollers ask it, and an answer costs one test.
class FailedRequestLog {
public:
    // Every request's outcome, as it finishes.
    static void Note(const DaemonHttpReply& reply, const QByteArray& method);
    static void ResetForTests();

private:
    static FailedRequestLog& Get();
    void Failed(const DaemonHttpReply& reply, const QByteArray& method);
    void Answered(const DaemonHttpReply& reply);

    bool mFailing = false;
    qint64 mFailures = 0;
    QElapsedTimer mSince;
};

} // namespace tavrin
