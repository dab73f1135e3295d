#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QtGlobal>

namespace tavrin {

// Reads many keys of one JSON object in a single pass over its entries: one search per key took
// most of the time a large configuration needed to read. The readers follow JsonFields' rules.
class JsonEntries {
public:
    // The keys a kind of record reads, made once; a key's position in the list is its number.
    class Keys {
    public:
        explicit Keys(const QStringList& names);
        const QString& Name(int key) const { return mNames.at(key); }
        qsizetype Count() const { return mNames.size(); }
        // The key's number, -1 for a key that is not read.
        int Find(const QString& name) const { return mIndex.value(name, -1); }

    private:
        QStringList mNames;
        QHash<QString, int> mIndex;
    };

    JsonEntries(const QJsonObject& object, const Keys& keys);

    bool Has(int key) const { return !mValues[key].isUndefined(); }
    // The key's value; undefined when the object lacks the key.
    const QJsonValue& Value(int key) const { return mValues[key]; }
    // The object's members that are not read, as they came.
    const QJsonObject& Others() const { return mOthers; }

    QString Text(int key, const QString& fallback) const;
    bool Boolean(int key, bool fallback) const;
    qint64 Integer(int key, qint64 fallback) const;
    qint64 Number(int key, qint64 fallback) const;

private:
    const Keys& mKeys;
    QVarLengthArray<QJsonValue, 32> mValues;
    QJsonObject mOthers;
};

} // namespace tavrin
