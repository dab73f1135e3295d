#pragma once

#include "common/RuntimeException.h"

#include <QByteArray>
#include <QString>

namespace tavrin {

class DaemonHttpReply;

// What a finished daemon request brought back, read once in finished(): a reply that carries an
// HTTP status is an answer whatever the code; only a reply without one (refused, reset, timed
// out) is a failure.
class DaemonReply {
public:
    explicit DaemonReply(const DaemonHttpReply* reply);

    bool HasStatus() const { return mHasStatus; }
    int Status() const { return mStatus; }
    const QByteArray& Body() const { return mBody; }
    // The failure of a reply without a status.
    const RuntimeException& Failure() const { return mFailure; }
    // A failure after the request went out: the daemon may have acted on it all the same.
    bool OutcomeUnknown() const { return !mHasStatus && mRequestSent; }

    // The failure of an answer whose body is not valid UTF-8.
    static constexpr int kInvalidUtf8Error = 1;
    static inline const QString kInvalidUtf8Message = QStringLiteral("The daemon's answer is not valid UTF-8 text");
    static RuntimeException InvalidUtf8Failure();

private:
    bool mHasStatus = false;
    bool mRequestSent = false;
    int mStatus = 0;
    QByteArray mBody;
    RuntimeException mFailure;
};

} // namespace tavrin
