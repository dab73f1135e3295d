/*
 * Reduces each entry to a SHA-1 digest of its JSON, so a large entry takes no more memory than a
 * small one.
 */
#include "daemonclient/SkippedEntries.h"

#include "base/App.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace tavrin {

void SkippedEntries::Skip(const QJsonValue& entry, const QString& reason)
{
    // QJsonDocument takes only an array or object at its top, so a bare 5 is written as [5].
    Skip(QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact), reason);
}

void SkippedEntries::Skip(const QByteArray& entryJson, const QString& reason)
{
    const QByteArray digest = QCryptographicHash::hash(entryJson, QCryptographicHash::Sha1);
    if (mTraced.contains(digest))
        return;
    // With 1000 digests held, the next new entry empties the set and becomes its first.
    if (mTraced.size() >= kMaxRemembered)
        mTraced.clear();
    mTraced.insert(digest);
    App::tracelog(mTraceName + QStringLiteral(" skipped a malformed entry: ") + reason);
}

} // namespace tavrin
