#include "daemonclient/SkippedEntries.h"

#include "base/App.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace tavrin {

void SkippedEntries::Skip(const QJsonValue& entry, const QString& reason)
{
    const QByteArray json = QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact);
    const QByteArray digest = QCryptographicHash::hash(json, QCryptographicHash::Sha1);
    if (mTraced.contains(digest))
        return;
    if (mTraced.size() >= kMaxRemembered)
        mTraced.clear();
    mTraced.insert(digest);
    App::tracelog(mTraceName + QStringLiteral(" skipped a malformed entry: ") + reason);
}

} // namespace tavrin
