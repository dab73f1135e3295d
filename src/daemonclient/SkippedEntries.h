#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QSet>
#include <QString>

namespace tavrin {

// The malformed entries of a daemon list that a client skipped. Each is traced the first time it
// is met, not again on every poll while the daemon keeps listing it.
class SkippedEntries {
public:
    // traceName: the dotted name that begins the trace line, such as "tavrin.Errors.PageReceived".
    explicit SkippedEntries(QString traceName) : mTraceName(std::move(traceName)) {}

    // Traces "<name> skipped a malformed entry: <reason>" unless the same entry was traced before.
    void Skip(const QJsonValue& entry, const QString& reason);
    // The same for an entry given as its compact JSON text.
    void Skip(const QByteArray& entryJson, const QString& reason);

private:
    // Memory stays bounded against a daemon that keeps inventing bad entries; past this many the
    // memory starts afresh and an entry may be traced once more.
    static constexpr qsizetype kMaxRemembered = 1000;

    QString mTraceName;
    QSet<QByteArray> mTraced; // digests of the entries' JSON
};

} // namespace tavrin
