#pragma once

#include "common/DaemonUrl.h"
#include "daemonclient/Error.h"
#include "daemonclient/Poller.h"
#include "daemonclient/Singleton.h"
#include "daemonclient/SkippedEntries.h"

#include <QList>
#include <QSet>

namespace tavrin {

// The client of the daemon's error list. Each error is published once per run: an error counts
// as reported once its "when" text has gone out in a payload. The list is read entry by entry: a
// malformed entry is skipped (and traced once), the others are published.
class Errors : public Poller, public Singleton<Errors> {
    Q_OBJECT
public:
    Errors() = default;

    // The new errors of the answer last read whole, in answer order.
    QList<Error> errorItems;
    // The "when" texts already reported ("" for an error without one).
    QSet<QString> pastErrors;

    // {"errors": [{"when", "message", "level"}, ...]}
    QVariantMap GetDictionary() const;
    QString GetText() const;

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.Errors"); }
    QUrl RequestUrl() const override;
    void Event_PageReceived(int httpStatus, const QByteArray& body) override;

private:
    SkippedEntries mSkipped{QStringLiteral("tavrin.Errors.PageReceived")};
    // Made once for the connection settings in use.
    mutable DaemonUrl mUrl {QStringLiteral("/rest/system/error")};
};

} // namespace tavrin
